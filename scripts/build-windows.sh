#!/usr/bin/env bash
# Cross-compiles Ringtide for 64-bit Windows with mingw-w64 into build/windows:
# build/windows/Ringtide.exe, statically linked, needing no DLL beside it, and
# its console companion Ringtide.com. With --x86 it builds the same for
# 32-bit Windows into build/windows-x86.
# With --tests it also builds windows_tests.exe, the tests that run under
# Wine (64-bit only: the Wine here runs no 32-bit program).
# Further arguments are options for cmake, kept in the build folder's cache.
# Usage: scripts/build-windows.sh [--x86] [--tests] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}  # as scripts/build.sh
folder=build/windows toolchain=cmake/mingw-w64-x86_64.cmake
if [ "${1:-}" = "--x86" ]; then folder=build/windows-x86 toolchain=cmake/mingw-w64-i686.cmake; shift; fi
targets=(Ringtide RingtideConsole)
if [ "${1:-}" = "--tests" ]; then targets+=(windows_tests); shift; fi
cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$folder" -j2 --target "${targets[@]}"
