#!/usr/bin/env bash
# Kelp's import of a million-row, 8-column table and of a million-row
# earthquake-shaped table, and its own node-table load of as many nodes,
# beside data.table's fread (all threads), pandas' read_csv and DuckDB's
# read_csv on the same files, each read to ready, with peak resident memory
# per row. Installs the peers for this only: Debian's r-cran-data.table and
# python3-pandas, and DuckDB's npm package in a scratch folder.
#   bench/import_peers.sh [build-dir]
set -euo pipefail
build="${1:-build}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
need=()
Rscript -e 'library(data.table)' >/dev/null 2>&1 || need+=(r-cran-data.table)
/usr/bin/python3 -c 'import pandas' >/dev/null 2>&1 || need+=(python3-pandas)
if [ "${#need[@]}" -gt 0 ]; then
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${need[@]}" </dev/null >/dev/null
fi
duck="${KELP_DUCKDB_DIR:-/tmp/kelp-bench-duckdb}"
if [ ! -d "$duck/node_modules/@duckdb/node-api" ]; then
  mkdir -p "$duck"
  (cd "$duck" && npm install --silent --no-audit --no-fund @duckdb/node-api >/dev/null)
fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
out="$(KELP_BENCH_KEEP=1 "$build/bench/bench_import" --benchmark_filter='Whole|Quake|NodeTable' 2>&1)"
echo "$out" | grep -E "^threads|^import|^node table|^quakes|^peak" || true
read -r table quakes <<<"$(echo "$out" | sed -n 's/^tables kept: //p')"
[ -n "${table:-}" ] || { echo "no tables kept"; exit 1; }

# Peak resident memory of a command above that of the same interpreter idle,
# per row: "<KiB peak> <KiB idle>".
peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
per_row() { awk -v p="$1" -v i="$2" -v n="$3" 'BEGIN { printf "%.0f bytes per row", (p - i) * 1024 / n }'; }
rows=$(($(wc -l <"$table") - 1))

fread_r='library(data.table); setDTthreads(0); a <- commandArgs(TRUE)
best <- min(sapply(1:3, function(i) system.time(fread(a[1]))[["elapsed"]]))
cat(sprintf("%.3f %d\n", best, getDTthreads()))'
pandas_py='import sys, time
import pandas as pd
best = min((lambda t: (pd.read_csv(sys.argv[1]), time.time() - t)[1])(time.time()) for _ in range(3))
print("%.3f %s" % (best, pd.__version__))'
duck_js='const { DuckDBInstance } = require("@duckdb/node-api");
(async () => {
  const path = process.argv[1];
  let best = Infinity, threads = "";
  for (let i = 0; i < 3; i++) {
    const db = await DuckDBInstance.create(":memory:");
    const c = await db.connect();
    const t = process.hrtime.bigint();
    await c.run(`CREATE TABLE t AS SELECT * FROM read_csv(${JSON.stringify(path)})`);
    best = Math.min(best, Number(process.hrtime.bigint() - t) / 1e9);
    threads = (await (await c.runAndReadAll("SELECT current_setting(\x27threads\x27)")).getRows())[0][0];
  }
  console.log(best.toFixed(3) + " " + threads);
})();'
once_r='library(data.table); setDTthreads(0); invisible(fread(commandArgs(TRUE)[1]))'
idle_r='library(data.table)'
once_py='import sys, pandas as pd; pd.read_csv(sys.argv[1])'
idle_py='import sys, pandas as pd'
once_js='const { DuckDBInstance } = require("@duckdb/node-api");
(async () => { const c = await (await DuckDBInstance.create(":memory:")).connect();
  await c.run(`CREATE TABLE t AS SELECT * FROM read_csv(${JSON.stringify(process.argv[1])})`); })();'
idle_js='const { DuckDBInstance } = require("@duckdb/node-api");
(async () => { const c = await (await DuckDBInstance.create(":memory:")).connect(); await c.run("SELECT 1"); })();'

for file in "$table" "$quakes"; do
  echo "== $(basename "$file"): $rows rows, $(stat -c %s "$file") bytes"
  read -r t n <<<"$(Rscript -e "$fread_r" "$file")"
  echo "fread            $t s on $n threads, $(per_row "$(peak Rscript -e "$once_r" "$file")" "$(peak Rscript -e "$idle_r")" "$rows")"
  read -r t v <<<"$(/usr/bin/python3 -c "$pandas_py" "$file")"
  echo "pandas $v   $t s, $(per_row "$(peak /usr/bin/python3 -c "$once_py" "$file")" "$(peak /usr/bin/python3 -c "$idle_py")" "$rows")"
  read -r t n <<<"$(cd "$duck" && node -e "$duck_js" "$file")"
  echo "DuckDB read_csv  $t s on $n threads, $(cd "$duck" && per_row "$(peak node -e "$once_js" "$file")" "$(peak node -e "$idle_js")" "$rows")"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$(dirname "$table")"
