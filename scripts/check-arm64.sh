#!/usr/bin/env bash
# Runs the arm64 build (scripts/build-arm64.sh) under qemu-aarch64-static: the
# golden images' hashes and the tests of the pattern's integer arithmetic, then
# the command line's files compared byte for byte with the x86 build's, at
# sizes chosen for their hardest pixels.
# Usage: scripts/check-arm64.sh X86_RINGTIDE
set -euo pipefail
cd "$(dirname "$0")/.."
x86=$(realpath "$1")
arm64=$(realpath build/arm64/Ringtide)
source tests/support/scratch.sh

echo "== arm64 tests under qemu"
# Every small square with one gamma item: the other items' tables are the
# same constants on every processor (GammaTables checks them), and the large
# and oblong images are compared whole below; both would take a minute more
# under the emulator.
(cd build/arm64 && ctest --output-on-failure -R '^(GoldenHashes\.SmallSquaresWithOneGamma|WideMultiply\..*|GammaTables\..*)$')

echo "== arm64 command line against x86, byte for byte"
# 8113 and 4057 hold pixels whose phase double arithmetic rounds to another
# float than the 64-bit rounding (the integer emulation decides them); every
# size has pixels next to t = 0 and t = 255, where the end rules decide;
# 8192 x 4321 is the largest oblong, with phases up to 4096 pi, and 5 x 8192
# the thinnest; 7 and 6 are the smallest of each parity (6 has no pixel on
# the axes).
cases=("8113 2.2 pgm" "4057 none bmp" "8192x4321 0.67 pgm" "5x8192 2.2 pgm" "5405 1.5 png" "7 1.0 pgm" "6 none bmp")
for c in "${cases[@]}"; do
  read -r size gamma format <<<"$c"
  "$x86" --size "$size" --gamma "$gamma" --output "$work/x86.$format"
  qemu-aarch64-static "$arm64" --size "$size" --gamma "$gamma" --output "$work/arm64.$format"
  if ! cmp -s "$work/x86.$format" "$work/arm64.$format"; then
    echo "The arm64 build's $size image with gamma $gamma as $format differs from the x86 build's" >&2
    exit 1
  fi
  echo "$size, gamma $gamma, $format: the same $(stat -c %s "$work/x86.$format") bytes"
done
