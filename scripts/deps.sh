#!/usr/bin/env bash
# Installs the Debian 12 packages Kelp needs to build, run and test; only what is missing.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev libegl-mesa0 mesa-utils xvfb xauth x11-utils
      libsoil-dev libfreeimage-dev libassimp-dev libjansson-dev liboscpack-dev
      libcurl4-openssl-dev libmariadb-dev mariadb-server mariadb-client liblo-tools
      libigraph-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core libxml2-dev galera-4 rsync openssl
      zenity xdg-utils xdotool python3)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# CJK glyphs for labels, where the archive has them; text falls back without.
optional=(fonts-noto-cjk)
for p in "${optional[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
  apt-cache show "$p" >/dev/null 2>&1 && missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
