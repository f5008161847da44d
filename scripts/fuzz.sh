#!/usr/bin/env bash
# Builds the libFuzzer drivers with clang (in build-fuzz/) and runs each for
# SECONDS (default 600), all at once. Each run starts from its corpus in
# tests/fuzz/corpus/NAME and the inputs kept by hand in
# tests/fuzz/regressions/NAME; the corpus is then replaced by the smallest
# set that covers what the old one and the run reached. Crashes are kept in
# build-fuzz/artifacts/NAME/.
#   scripts/fuzz.sh [SECONDS] [NAME...]     NAME: node tag header table
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(node tag header table)
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ not found" >&2; exit 2; }
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_FUZZ=ON \
  -DKELP_BENCH=OFF -DKELP_WERROR=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "${names[@]/#/fuzz_}"
pids=()
for name in "${names[@]}"; do
  corpus="tests/fuzz/corpus/$name"
  work="$dir/corpus/$name"
  art="$dir/artifacts/$name/"
  mkdir -p "$corpus" "$work" "$art" "tests/fuzz/regressions/$name"
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=6000 \
      -max_len=8192 -dict=tests/fuzz/csv.dict -artifact_prefix="$art" -print_final_stats=1 \
      "$work" "$corpus" "tests/fuzz/regressions/$name" >"$dir/fuzz_$name.log" 2>&1 &
  pids+=($!)
done
status=0
failed=()
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
    failed+=("${names[$i]}")
    echo "fuzz_${names[$i]}: found a fault, see $dir/fuzz_${names[$i]}.log" >&2
  fi
done
# The corpus keeps a smallest set of inputs that reaches all the code the old
# corpus and this run reached.
for name in "${names[@]}"; do
  merged="$dir/merged/$name"
  rm -rf "$merged" && mkdir -p "$merged"
  # A run that found a fault keeps the old corpus; its merge would stop at the fault.
  if [[ " ${failed[*]} " == *" $name "* ]]; then
    echo "$name: corpus left as it was" >&2
  elif ASAN_OPTIONS=detect_leaks=0 "$dir/fuzz/fuzz_$name" -merge=1 -max_len=8192 \
       "$merged" "tests/fuzz/corpus/$name" "$dir/corpus/$name" >>"$dir/fuzz_$name.log" 2>&1 &&
       [ -n "$(ls -A "$merged")" ]; then
    rm -rf "tests/fuzz/corpus/$name" && cp -r "$merged" "tests/fuzz/corpus/$name"
  fi
  grep -h "stat::number_of_executed_runs\|stat::peak_rss_mb\|^#.*DONE\|ERROR\|fuzz fault" \
    "$dir/fuzz_$name.log" | sed "s/^/$name: /" || true
done
exit $status
