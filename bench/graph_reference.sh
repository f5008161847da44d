#!/usr/bin/env bash
# Graph layouts and Louvain in Kelp (bench_graph) beside python3-igraph and
# networkx on the same random graphs, in one run:
#   FR 3D, 500 rounds, on 10,000 pins / 50,000 links
#   DrL 3D on 100,000 pins / 500,000 links
#   Louvain on both
#   networkx spring_layout(dim=3) on the first (ITER rounds, 50 by default,
#   compared per round with Kelp's FR)
#   window frame work without a layout and during a live FR layout
# Installs Debian's python3-igraph and python3-networkx (for this only).
#   bench/graph_reference.sh [build folder] [networkx rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
nxrounds="${2:-50}"
bin="$build/bench/bench_graph"
[ -x "$bin" ] || { echo "no $bin: build with -DKELP_BENCH=ON" >&2; exit 1; }
if ! /usr/bin/python3 -c "import igraph, networkx" 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends \
    python3-igraph python3-networkx </dev/null >/dev/null
fi
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc), igraph $(/usr/bin/python3 -c 'import igraph; print(igraph.__version__)'), networkx $(/usr/bin/python3 -c 'import networkx; print(networkx.__version__)')"

# The graphs: G(n, m) without self or repeated links, the same seed each run.
/usr/bin/python3 - "$dir" <<'PY'
import sys, igraph as ig, random
random.seed(7)
ig.set_random_number_generator(random)
for name, n, m in (("small", 10000, 50000), ("large", 100000, 500000)):
    g = ig.Graph.Erdos_Renyi(n=n, m=m)
    with open("%s/%s.txt" % (sys.argv[1], name), "w") as f:
        for a, b in g.get_edgelist():
            f.write("%d %d\n" % (a, b))
PY

reference() {
/usr/bin/python3 - "$dir/$1.txt" "$2" "$3" "$nxrounds" <<'PY'
import sys, time, igraph as ig
path, n, what, nxrounds = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
edges = [tuple(map(int, l.split())) for l in open(path)]
g = ig.Graph(n=n, edges=edges)
t = time.time()
if what == "fr":
    g.layout_fruchterman_reingold(dim=3, niter=500)
    print("python-igraph fr 3d: %.3f s" % (time.time() - t))
elif what == "drl":
    g.layout_drl(dim=3)
    print("python-igraph drl 3d: %.3f s" % (time.time() - t))
elif what == "louvain":
    c = g.community_multilevel()
    print("python-igraph louvain: %.3f s, %d communities, modularity %.4f" % (time.time() - t, len(c), c.q))
elif what == "networkx":
    import networkx as nx
    h = nx.Graph()
    h.add_nodes_from(range(n))
    h.add_edges_from(edges)
    t = time.time()
    nx.spring_layout(h, dim=3, iterations=nxrounds, seed=7)
    print("networkx spring_layout dim=3, %d rounds: %.3f s" % (nxrounds, time.time() - t))
PY
}

kelp() { "$bin" "$dir/$1.txt" "$2" "$3" "${@:4}" | grep -v '^graph '; }
seconds() { sed -n 's/.*: \([0-9.]*\) s.*/\1/p' | head -1; }
# A side that failed (python-igraph's DrL 3D can stop with "Exceeded density
# grid") leaves no figure: the ratio is then n/a and the run goes on.
ratio() { /usr/bin/python3 -c "print('%.3f' % (($1) / ($2)))" 2>/dev/null || echo "n/a"; }

echo "== FR 3D, 500 rounds, 10,000 pins / 50,000 links"
k=$(kelp small 10000 fr --rounds=500); echo "$k"
p=$(reference small 10000 fr); echo "$p"
echo "kelp / python-igraph: $(ratio "$(echo "$k" | seconds)" "$(echo "$p" | seconds)") (target <= 1.1)"
x=$(reference small 10000 networkx); echo "$x"
echo "networkx / kelp per round: $(ratio "$(echo "$x" | seconds) / $nxrounds" "$(echo "$k" | seconds) / 500")"

echo "== DrL 3D, 100,000 pins / 500,000 links"
k=$(kelp large 100000 drl); echo "$k"
p=$(reference large 100000 drl 2>&1 | tail -1 || true); echo "$p"
echo "kelp / python-igraph: $(ratio "$(echo "$k" | seconds)" "$(echo "$p" | seconds)") (target <= 1.1)"

for g in "small 10000" "large 100000"; do
  set -- $g
  echo "== Louvain, $2 pins"
  k=$(kelp "$1" "$2" louvain); echo "$k"
  p=$(reference "$1" "$2" louvain); echo "$p"
  echo "kelp / python-igraph: $(ratio "$(echo "$k" | seconds)" "$(echo "$p" | seconds)") (target <= 1.1)"
done

# python3-igraph carries its own build of igraph's C core, so its figures
# differ from Kelp's by the build as well. The same calls made bare on the
# library Kelp links (Debian's libigraph) show Kelp's own overhead.
cat > "$dir/bare.cpp" <<'CPP'
#include <igraph.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
int main(int argc, char** argv) {
  FILE* f = std::fopen(argv[1], "r");
  int n = std::atoi(argv[2]), rounds = std::atoi(argv[4]), a, b;
  std::vector<igraph_integer_t> e;
  while (std::fscanf(f, "%d %d", &a, &b) == 2) e.insert(e.end(), {a, b});
  igraph_vector_int_t v;
  igraph_vector_int_init(&v, static_cast<igraph_integer_t>(e.size()));
  for (size_t i = 0; i < e.size(); i++) VECTOR(v)[i] = e[i];
  igraph_t g;
  igraph_create(&g, &v, n, false);
  igraph_rng_seed(igraph_rng_default(), 4242);
  auto t = std::chrono::steady_clock::now();
  if (std::strcmp(argv[3], "fr") == 0) {
    igraph_matrix_t m;
    igraph_matrix_init(&m, 0, 0);
    igraph_layout_fruchterman_reingold_3d(&g, &m, false, rounds, std::sqrt(double(n)) / 10, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
  } else {
    igraph_vector_int_t m;
    igraph_vector_int_init(&m, 0);
    igraph_community_multilevel(&g, nullptr, 1.0, &m, nullptr, nullptr);
  }
  std::printf("bare libigraph %s: %.3f s\n", argv[3],
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
}
CPP
g++ -O2 -std=c++17 -include cmath -include cstdlib "$dir/bare.cpp" $(pkg-config --cflags --libs igraph) -o "$dir/bare"
echo "== The same library bare: FR 3D, ${bareRounds:=50} rounds, and Louvain, 10,000 pins"
k=$(kelp small 10000 fr --rounds=$bareRounds); echo "$k"
p=$("$dir/bare" "$dir/small.txt" 10000 fr $bareRounds); echo "$p"
echo "kelp / bare libigraph: $(ratio "$(echo "$k" | seconds)" "$(echo "$p" | seconds)") (target <= 1.1)"
k=$(kelp small 10000 louvain); echo "$k"
p=$("$dir/bare" "$dir/small.txt" 10000 louvain 0); echo "$p"
echo "kelp / bare libigraph: $(ratio "$(echo "$k" | seconds)" "$(echo "$p" | seconds)") (target <= 1.1)"

echo "== Frame work during a live FR layout, 10,000 pins / 50,000 links (target <= 1.2 x)"
if [ -n "${DISPLAY:-}" ]; then
  kelp small 10000 none --frames | grep '^frame'
else
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$bin" "$dir/small.txt" 10000 none --frames | grep '^frame'
fi
