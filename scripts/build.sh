#!/usr/bin/env bash
# Configures and builds Kelp into build/ (or $KELP_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${KELP_BUILD_DIR:-build}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
