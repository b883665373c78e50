#!/usr/bin/env bash
# Cross-compiles Ringtide for 64-bit Windows with mingw-w64 into build/windows:
# build/windows/Ringtide.exe, statically linked, needing no DLL beside it, and
# its console companion Ringtide.com.
# With --tests it also builds windows_tests.exe, the tests that run under Wine.
# Further arguments are options for cmake, kept in the build folder's cache.
# Usage: scripts/build-windows.sh [--tests] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}  # as scripts/build.sh
targets=(Ringtide RingtideConsole)
if [ "${1:-}" = "--tests" ]; then targets+=(windows_tests); shift; fi
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build/windows -j2 --target "${targets[@]}"
