#!/usr/bin/env bash
# Kelp's node-table load and save beside data.table's fread and fwrite on the
# same million-row table, all cores. Installs Debian's r-cran-data.table for
# this only.   bench/fread_reference.sh [build-dir]
set -euo pipefail
build="${1:-build}"
if ! Rscript -e 'library(data.table)' >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends r-cran-data.table </dev/null >/dev/null
fi
out="$(KELP_BENCH_KEEP=1 "$build/bench/bench_nodetable" --benchmark_filter='Memchr|Baseline|WholeLoad|SaveToFile' 2>&1)"
echo "$out" | grep -E "threads|memchr|baseline|whole load|save to file|peak" || true
table="$(echo "$out" | sed -n 's/^table kept: //p')"
# The machine's own limits on the same file: one thread reading it from the
# page cache, and one writing as many bytes beside it.
best_dd() { for i in 1 2 3; do rm -f "$table.dd"; dd "$@" bs=4M 2>&1 | sed -n 's/.* copied, \([0-9.]*\) s.*/\1/p'; done | sort -n | head -1; }
echo "page-cache read (dd, 1 thread): $(best_dd if="$table" of=/dev/null) s"
echo "write of as many bytes (dd, 1 thread): $(best_dd if="$table" of="$table.dd") s"
rm -f "$table.dd"
n="${KELP_THREADS:-$(nproc)}"
[ "$n" -gt 16 ] && n=16
if [ "$n" -le 2 ]; then parse=$((n - 1)); entry=0; else parse=$((n - 2)); entry=$(( n < 8 ? 1 : 2 )); fi
echo "Kelp threads: $n (a reader, the scene side, $parse parsing, $entry entering)"
Rscript - "$table" <<'R'
library(data.table)
setDTthreads(0)
path <- commandArgs(trailingOnly = TRUE)[1]
best <- function(f) min(sapply(1:3, function(i) system.time(f())[["elapsed"]]))
r <- best(function() fread(path))
dt <- fread(path)
out <- paste0(path, ".fwrite.csv")
w <- best(function() fwrite(dt, out))
cat(sprintf("data.table %s on %d threads: fread %.3f s, fwrite %.3f s (%.0f bytes written, table %.0f bytes)\n",
            as.character(packageVersion("data.table")), getDTthreads(), r, w, file.size(out), file.size(path)))
unlink(out)
R
rm -rf "$(dirname "$table")"
