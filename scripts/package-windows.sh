#!/usr/bin/env bash
# Builds the Windows program and packs it, with its README and the licence,
# into build/windows/Ringtide-<version>-windows-x86_64.zip: unpacked anywhere
# it runs as it is, and Save writes beside it.
# Usage: scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows
scripts/build-windows.sh
version=$(sed -n 's/^project(Ringtide VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=Ringtide-$version-windows-x86_64
stage=build/windows/$name
rm -rf "$stage" "build/windows/$name.zip"
mkdir -p "$stage"
cp build/windows/Ringtide.exe build/windows/Ringtide.com "$stage/"
# Windows' own editors read these best with its line ends. The README is
# the page written for Windows users, not the project's own.
sed 's/$/\r/' data/README-windows.txt >"$stage/README.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
(cd build/windows && zip -q -X -r "$name.zip" "$name")
rm -rf "$stage"
echo "build/windows/$name.zip"
