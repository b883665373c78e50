#!/usr/bin/env bash
# Cross-compiles Ringtide's command line (no window, no Qt) for another
# processor's Linux into build/<arch>/Ringtide, statically linked, with the
# tests that need no window: the emulator its toolchain file names (qemu's)
# runs them.
# Usage: scripts/build-cross.sh arm64|i686 [TARGET...]   (default: Ringtide exactness_tests)
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}  # as scripts/build.sh
arch=$1
shift
case $arch in
  arm64) toolchain=cmake/aarch64-linux-gnu.cmake ;;
  i686) toolchain=cmake/i686-linux-gnu.cmake ;;
  *) echo "usage: $0 arm64|i686 [TARGET...]" >&2; exit 2 ;;
esac
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(Ringtide exactness_tests)
# JPEG is read only where the target's library is there; the build machine's
# must never be taken for it. Eight files go to a compile, in a third less
# time: the same code is compiled file by file in the other builds.
cmake -S . -B "build/$arch" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DRINGTIDE_WINDOW=OFF -DRINGTIDE_TESTS=ON -DRINGTIDE_BENCH=OFF -DRINGTIDE_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
  -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "build/$arch" -j"$(nproc)" --target "${targets[@]}"
