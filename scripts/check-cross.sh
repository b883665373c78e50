#!/usr/bin/env bash
# Runs a cross build of the command line (scripts/build-arm64.sh,
# scripts/build-i686.sh) under qemu: the golden images' hashes and the tests
# of the pattern's integer arithmetic, then the command line's files compared
# byte for byte with the x86-64 build's, at sizes chosen for their hardest
# pixels.
# Usage: scripts/check-cross.sh arm64|i686 X86_64_RINGTIDE
set -euo pipefail
cd "$(dirname "$0")/.."
arch=$1
case $arch in
  arm64) qemu=qemu-aarch64-static ;;
  i686) qemu=qemu-i386-static ;;
  *) echo "usage: $0 arm64|i686 X86_64_RINGTIDE" >&2; exit 2 ;;
esac
x86_64=$(realpath "$2")
cross=$(realpath "build/$arch/Ringtide")
source tests/support/scratch.sh

echo "== $arch tests under qemu"
# Every small square with one gamma item: the other items' tables are the
# same constants on every processor (GammaTables checks them), and the large
# and oblong images are compared whole below; both would take a minute more
# under the emulator.
(cd "build/$arch" && ctest --output-on-failure -R '^(GoldenHashes\.SmallSquaresWithOneGamma|WideMultiply\..*|GammaTables\..*)$')

echo "== $arch command line against x86-64, byte for byte"
# 8113 and 4057 hold pixels whose phase double arithmetic rounds to another
# float than the 64-bit rounding (the integer emulation decides them); every
# size has pixels next to t = 0 and t = 255, where the end rules decide;
# 8192 x 4321 is the largest oblong, with phases up to 4096 pi, and 5 x 8192
# the thinnest; 7 and 6 are the smallest of each parity (6 has no pixel on
# the axes).
cases=("8113 2.2 pgm" "4057 none bmp" "8192x4321 0.67 pgm" "5x8192 2.2 pgm" "5405 1.5 png" "7 1.0 pgm" "6 none bmp")
for c in "${cases[@]}"; do
  read -r size gamma format <<<"$c"
  "$x86_64" --size "$size" --gamma "$gamma" --output "$work/x86_64.$format"
  "$qemu" "$cross" --size "$size" --gamma "$gamma" --output "$work/$arch.$format"
  if ! cmp -s "$work/x86_64.$format" "$work/$arch.$format"; then
    echo "The $arch build's $size image with gamma $gamma as $format differs from the x86-64 build's" >&2
    exit 1
  fi
  echo "$size, gamma $gamma, $format: the same $(stat -c %s "$work/x86_64.$format") bytes"
done
