#!/usr/bin/env bash
# Times pandas' CSV reader on a table of the import benchmark's shape, for
# reference beside bench_import. Installs Debian's pandas (for this only).
#   bench/import_reference.sh [rows]
set -euo pipefail
rows="${1:-1000000}"
if ! /usr/bin/python3 -c "import pandas" 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends python3-pandas </dev/null >/dev/null
fi
file="$(mktemp -d)/table.csv"
/usr/bin/python3 - "$file" "$rows" <<'PY'
import random, sys, time
import pandas as pd
path, rows = sys.argv[1], int(sys.argv[2])
random.seed(7)
kinds = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
with open(path, "w") as f:
    f.write("x,y,z,count,rank,name,category,note\n")
    for i in range(rows):
        f.write("%.3f,%.3f,%.3f,%d,%d,item %d,%s,note %u\n" % (
            random.uniform(-150, 150), random.uniform(-150, 150), random.uniform(-15, 15),
            random.randrange(100000), i % 977, i, random.choice(kinds), random.randrange(1000)))
best = min((lambda t: (pd.read_csv(path), time.time() - t)[1])(time.time()) for _ in range(3))
print("pandas %s read_csv, %d rows: %.3f s (best of 3)" % (pd.__version__, rows, best))
PY
rm -rf "$(dirname "$file")"
