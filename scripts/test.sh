#!/usr/bin/env bash
# Builds Ringtide and runs every test: the normal build (the pattern's
# exactness, the command line, the end-to-end tests on a virtual display and
# the installation), the command line cross-built for arm64 and run under
# qemu, the Windows program under Wine, the browser page in headless
# Chromium, the unit, widget and command-line tests built with clang's
# AddressSanitizer and UBSan, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then XDG_RUNTIME_DIR=$(mktemp -d); export XDG_RUNTIME_DIR; fi
jobs=$(nproc)

# Every flavour is built first, all at once: the builds are independent, and
# side by side they keep both cores busy through each other's configure and
# link steps, and take a fair share of a machine that is busy with other work.
# The tests then run one stage at a time, never beside a build: many wait on
# windows, screenshots and child processes.
build_test() {
  # The tests need no debug information, which slows every compile and link;
  # the code is optimised as the program's own build optimises it. The unit
  # and widget tests run in the sanitizers' build, where they show more.
  scripts/build.sh test -DRINGTIDE_TESTS=ON -DRINGTIDE_BENCH=ON -DRINGTIDE_UNIT_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
}
build_asan() {
  # Built with clang: in about half GCC's time, and with a second compiler's
  # warnings, which stop the build as GCC's stop the normal one.
  # The end-to-end tests, the exhaustive comparisons of the pattern, its
  # golden images' hashes (its bytes, not its memory use), and the checks of
  # an installation and of the set-up script, are the normal build's: the
  # program they drive runs the code the unit, widget and command-line tests
  # here check.
  scripts/build.sh asan -DCMAKE_CXX_COMPILER=clang++-14 -DRINGTIDE_SANITIZE=ON -DRINGTIDE_TESTS=ON \
    -DRINGTIDE_BENCH=OFF -DRINGTIDE_END_TO_END_TESTS=OFF
}
build_arm64() { scripts/build-arm64.sh; }
build_windows() { scripts/build-windows.sh --tests; }
build_web() { scripts/build-web.sh; }
build_fuzz() { scripts/fuzz.sh --build-only; }

echo "== Build: the program and its tests, arm64, Windows, the browser page, the sanitizers' and the fuzz targets"
logs=build/logs
mkdir -p "$logs"
declare -A flavour_of
for flavour in test arm64 windows web asan fuzz; do
  "build_$flavour" >"$logs/$flavour.log" 2>&1 &
  flavour_of[$!]=$flavour
done
failed=()
while [ ${#flavour_of[@]} -gt 0 ]; do
  status=0
  wait -n -p finished "${!flavour_of[@]}" || status=$?
  flavour=${flavour_of[$finished]}
  unset "flavour_of[$finished]"
  if [ "$status" -eq 0 ]; then
    echo "$flavour: built after $SECONDS s"
  else
    echo "$flavour: the build failed (exit $status); the end of $logs/$flavour.log:" >&2
    tail -n 80 "$logs/$flavour.log" >&2
    failed+=("$flavour")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "Builds that failed: ${failed[*]}" >&2; exit 1; }

echo "== Test"
(cd build/test && ctest --output-on-failure -j"$jobs")

echo "== Benchmark: the analysis of scaled patterns against libpng's decoding (not timed as a test)"
build/test/bench/analysis_bench --benchmark_min_time=0.2

echo "== arm64: the command line cross-built, its golden images and files against x86's under qemu"
scripts/check-arm64.sh build/test/Ringtide

echo "== The Windows program: built with mingw-w64, tested under Wine"
scripts/test-windows.sh build/test/Ringtide

echo "== The browser page: built with emscripten, tested in headless Chromium against the command line"
/usr/bin/python3 tests/web/test_page.py build/web build/test/Ringtide

echo "== Test with AddressSanitizer and UBSan"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   LSAN_OPTIONS="suppressions=$PWD/../../tests/lsan.supp" \
   ctest --output-on-failure -j"$jobs" -LE 'exhaustive|install|golden')

echo "== Fuzz the BMP loader, the image readers and the analysis: seed corpora, then 30 s each"
scripts/fuzz.sh 90

echo "== All tests passed"
