#!/usr/bin/env bash
# Installs what is missing, builds Kelp and starts it; arguments go to kelp.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
exec ./build/kelp "$@"
