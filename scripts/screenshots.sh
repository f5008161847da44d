#!/usr/bin/env bash
# Makes the pictures of docs/USAGE.md from the real program: each is a
# screenshot Kelp itself takes (F4) on a private X server, turned into a
# small PNG in docs/images/. Needs Xvfb, xdotool and python3 (scripts/deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
kelp="$root/${KELP_BUILD_DIR:-build}/kelp"
[ -x "$kelp" ] || ./scripts/build.sh
out="$root/docs/images"
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A private server, so no other window takes the focus or covers the scene.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 800x500x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

# The example table of the guide, as the guide shows it.
awk '/The test suite loads this table/ {found = 1} found && /^```csv/ {on = 1; next}
     on && /^```/ {exit} on {print}' docs/USAGE.md > "$work/example.csv"

wait_for() {  # file text: waits up to 20 s for text to appear in file
  for _ in $(seq 200); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "screenshots: no '$2' in $1" >&2
  return 1
}

keys() { xdotool search --sync --name '^Kelp$' windowfocus --sync key --delay 120 "$@"; }

# shot NAME SETTLE-SECONDS KEYS... [-- KELP-ARGS...]
shot() {
  local name=$1 settle=$2
  shift 2
  local k=() args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do k+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  args=("$@")
  local home="$work/$name"
  mkdir -p "$home"
  KELP_HOME="$home" "$kelp" "${args[@]}" > "$home/log" 2>&1 &
  local pid=$!
  pids+=($pid)
  wait_for "$home/log" "System Ready"
  [ ${#k[@]} -gt 0 ] && keys "${k[@]}"
  sleep "$settle"
  keys F4
  wait_for "$home/log" "Saved Screenshot"
  kill "$pid"
  local bmp
  bmp=$(ls "$home"/usr/images/*.bmp | head -n1)
  python3 - "$bmp" "$out/$name.png" <<'EOF'
# Uncompressed BMP (bottom-up, 24 or 32 bits) to an RGB PNG.
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
offset, = struct.unpack_from("<I", data, 10)
width, height = struct.unpack_from("<ii", data, 18)
bits, = struct.unpack_from("<H", data, 28)
step = bits // 8
stride = (width * step + 3) & ~3
rows = []
for y in range(abs(height)):
    src = y if height < 0 else abs(height) - 1 - y
    line = data[offset + src * stride: offset + src * stride + width * step]
    rgb = bytearray()
    for x in range(width):
        b, g, r = line[x * step: x * step + 3]
        rgb += bytes((r, g, b))
    rows.append(b"\0" + bytes(rgb))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
EOF
  echo "docs/images/$name.png"
}

shot hud 1 n
shot example 2 -- -f "$work/example.csv"

# The graph of the guide's Graphs section, laid out and drawn without a window.
"$kelp" --render "$out/graph.png" --size 800x500 -f docs/examples/teams.csv docs/examples/team-links.csv \
  --layout fr >/dev/null
echo "docs/images/graph.png"
