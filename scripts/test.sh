#!/usr/bin/env bash
# Installs what is missing, builds Kelp with its tests and runs the whole
# suite under a private X server; exits non-zero when any test fails.
# KELP_SANITIZE=1 runs the same suite in an AddressSanitizer/UBSan build,
# KELP_SANITIZE=thread in a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
if [ "${KELP_SANITIZE:-0}" = 1 ]; then
  export KELP_BUILD_DIR=build-asan
  # Sanitizer builds raise false warnings inside the standard library.
  ./scripts/build.sh -DKELP_ASAN=ON -DKELP_BENCH=OFF -DKELP_WERROR=OFF
elif [ "${KELP_SANITIZE:-0}" = thread ]; then
  export KELP_BUILD_DIR=build-tsan
  ./scripts/build.sh -DKELP_TSAN=ON -DKELP_BENCH=OFF -DKELP_WERROR=OFF
  export TSAN_OPTIONS="suppressions=$PWD/tests/support/tsan.supp ${TSAN_OPTIONS:-}"
else
  export KELP_BUILD_DIR=build
  ./scripts/build.sh
fi
export GSETTINGS_BACKEND=memory
cd "$KELP_BUILD_DIR"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
  ctest --output-on-failure -j"$(nproc)" --timeout 600 </dev/null
