#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Usage: scripts/deps.sh run|test
set -euo pipefail

run_pkgs=(cmake g++ make qt6-base-dev libgl-dev libnanoflann-dev fonts-wine fonts-dejavu-core)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth strace util-linux
           clang libclang-rt-14-dev time man-db desktop-file-utils dpkg-dev file python3-ezdxf
           locales lintian x11-apps x11-utils netpbm)

pkgs=("${run_pkgs[@]}")
[ "${1:-run}" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
  # sudo clears the environment, so the variable goes on its command line.
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
else
  echo "Es fehlen die Pakete ${missing[*]}; ohne root und ohne sudo lassen sie sich nicht installieren, als root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installiere: ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq >&2
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
