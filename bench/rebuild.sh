#!/usr/bin/env bash
# How much of the program a change rebuilds: touches each file given, rebuilds
# the kelp target and prints the objects compiled and the seconds taken, in
# turn over REPEATS rounds (default 3), so header and source alternate.
#   bench/rebuild.sh BUILD_DIR [REPEATS] FILE...
set -euo pipefail
build=$1; shift
repeats=3
if [[ ${1:-} =~ ^[0-9]+$ ]]; then repeats=$1; shift; fi
cmake --build "$build" -j"$(nproc)" --target kelp >/dev/null
for round in $(seq "$repeats"); do
  for file in "$@"; do
    touch "$file"
    start=$(date +%s.%N)
    objects=$(cmake --build "$build" -j"$(nproc)" --target kelp | grep -c "Building CXX object" || true)
    end=$(date +%s.%N)
    printf '%s\t%d\t%s objects\t%.2f s\n' "$file" "$round" "$objects" "$(awk "BEGIN{print $end - $start}")"
  done
done
