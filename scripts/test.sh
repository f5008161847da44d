#!/usr/bin/env bash
# Installs what is missing, builds Kelp with its tests and runs the whole
# suite under a private X server; exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
export GSETTINGS_BACKEND=memory
cd build
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
  ctest --output-on-failure -j"$(nproc)" --timeout 600 </dev/null
