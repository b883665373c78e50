#!/usr/bin/env bash
# Installs the Debian packages Ringtide needs to build, run and test, when any is missing.
# Usage: scripts/deps.sh run|test|windows
set -euo pipefail

run_packages=(g++ cmake make qt6-base-dev qt6-wayland libgl-dev zlib1g-dev librsvg2-bin xvfb x11-utils imagemagick
              fonts-dejavu-core)
# The Windows program: the cross compiler, zlib for it, and Wine to run it.
windows_packages=(cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev librsvg2-bin imagemagick zip unzip)
test_packages=("${run_packages[@]}" "${windows_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev xdotool xclip
               python3-pil desktop-file-utils appstream man-db weston
               clang-14 libclang-rt-14-dev llvm-14 googletest wine wine64)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}") ;;
  *) echo "usage: $0 run|test|windows" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
