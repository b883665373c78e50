#!/usr/bin/env bash
# Builds the Windows program and packs it, with its README and the licence,
# into build/windows/Ringtide-<version>-windows-x86_64.zip (64-bit) and
# build/windows-x86/Ringtide-<version>-windows-x86.zip (32-bit): unpacked
# anywhere it runs as it is, and Save writes beside it. Prints each zip's
# path, in the order asked for.
# Usage: scripts/package-windows.sh [x86_64] [x86]   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows
version=$(sed -n 's/^project(Ringtide VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arches=("$@")
[ ${#arches[@]} -eq 0 ] && arches=(x86_64 x86)
for arch in "${arches[@]}"; do
  case $arch in
    x86_64) folder=build/windows build=() ;;
    x86) folder=build/windows-x86 build=(--x86) ;;
    *) echo "usage: $0 [x86_64] [x86]" >&2; exit 2 ;;
  esac
  scripts/build-windows.sh "${build[@]}" >&2
  name=Ringtide-$version-windows-$arch
  stage=$folder/$name
  rm -rf "$stage" "$folder/$name.zip"
  mkdir -p "$stage"
  cp "$folder/Ringtide.exe" "$folder/Ringtide.com" "$stage/"
  # Windows' own editors read these best with its line ends. The README is
  # the page written for Windows users, not the project's own.
  sed 's/$/\r/' data/README-windows.txt >"$stage/README.txt"
  sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
  (cd "$folder" && zip -q -X -r "$name.zip" "$name")
  rm -rf "$stage"
  echo "$folder/$name.zip"
done
