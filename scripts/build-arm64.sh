#!/usr/bin/env bash
# Cross-compiles Ringtide's command line (no window, no Qt) for 64-bit ARM
# Linux into build/arm64/Ringtide, statically linked, with the tests that
# need no window: run it with qemu-aarch64-static.
# Usage: scripts/build-arm64.sh [TARGET...]   (default: Ringtide exactness_tests)
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}  # as scripts/build.sh
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(Ringtide exactness_tests)
# JPEG is read only where the target's library is there; the build machine's
# must never be taken for it. Eight files go to a compile, in a third less
# time: the same code is compiled file by file in the other builds.
cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DRINGTIDE_WINDOW=OFF -DRINGTIDE_TESTS=ON -DRINGTIDE_BENCH=OFF -DRINGTIDE_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
  -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build/arm64 -j"$(nproc)" --target "${targets[@]}"
