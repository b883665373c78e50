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

# Work that waits only on the processor runs side by side: the builds, then
# the tests that read no clock. Together they keep both cores busy through
# each other's configure, link and single-threaded steps, and take a fair
# share of a machine that is busy with other work. The tests that wait on
# windows, screenshots and child processes run one stage at a time, never
# beside other work.
logs=build/logs
mkdir -p "$logs"

# Runs <kind>_<name> for every name given, all at once, each with its output
# in build/logs/<kind>-<name>.log; reports each as it ends, a build's output
# only when it failed, a test's whole. Fails when any of them failed.
side_by_side() {
  local kind=$1 name status finished
  shift
  local -A name_of=()
  local failed=()
  for name in "$@"; do
    "${kind}_$name" >"$logs/$kind-$name.log" 2>&1 &
    name_of[$!]=$name
  done
  while [ ${#name_of[@]} -gt 0 ]; do
    status=0
    wait -n -p finished "${!name_of[@]}" || status=$?
    name=${name_of[$finished]}
    unset "name_of[$finished]"
    if [ "$kind" = test ]; then
      echo "-- $name:"
      cat "$logs/$kind-$name.log"
    elif [ "$status" -ne 0 ]; then
      echo "-- $name: the end of $logs/$kind-$name.log:"
      tail -n 80 "$logs/$kind-$name.log"
    fi
    if [ "$status" -eq 0 ]; then
      echo "-- $name: done after $SECONDS s"
    else
      echo "-- $name: failed (exit $status) after $SECONDS s" >&2
      failed+=("$name")
    fi
  done
  [ ${#failed[@]} -eq 0 ] || { echo "Failed: ${failed[*]}" >&2; return 1; }
}

build_test() {
  # The tests need no debug information, which slows every compile and link;
  # the code is optimised as the program's own build optimises it. The unit
  # and widget tests run in the sanitizers' build, where they show more.
  scripts/build.sh test -DRINGTIDE_TESTS=ON -DRINGTIDE_BENCH=ON -DRINGTIDE_UNIT_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
}
build_asan() {
  # Built with clang: in about half GCC's time, and with a second compiler's
  # warnings, which stop the build as GCC's stop the normal one. Each
  # library's and test program's files are compiled eight to a unit: a third
  # less work, as the Qt headers are read and their inline code compiled once
  # for eight files; the normal build compiles every file alone, as people
  # build it, and shows what a file fails to include.
  # The end-to-end tests, the exhaustive comparisons of the pattern, its
  # golden images' hashes (its bytes, not its memory use), and the checks of
  # an installation and of the set-up script, are the normal build's: the
  # program they drive runs the code the unit, widget and command-line tests
  # here check.
  scripts/build.sh asan -DCMAKE_CXX_COMPILER=clang++-14 -DRINGTIDE_SANITIZE=ON -DRINGTIDE_TESTS=ON \
    -DRINGTIDE_BENCH=OFF -DRINGTIDE_END_TO_END_TESTS=OFF -DCMAKE_UNITY_BUILD=ON
}
build_arm64() { scripts/build-arm64.sh; }
build_windows() { scripts/build-windows.sh --tests; }
build_web() { scripts/build-web.sh; }
build_fuzz() { scripts/fuzz.sh --build-only; }

echo "== Build: the program and its tests, arm64, Windows, the browser page, the sanitizers' and the fuzz targets"
side_by_side build test arm64 windows web asan fuzz

# The unit, widget and command-line tests with AddressSanitizer and UBSan.
test_asan() {
  cd build/asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/../../tests/lsan.supp" \
    ctest --output-on-failure -j"$jobs" -LE 'exhaustive|install|golden'
}
# The command line cross-built for arm64: its golden images and files against x86's under qemu.
test_arm64() { scripts/check-arm64.sh build/test/Ringtide; }
# The BMP loader, the image readers and the analysis: seed corpora, then 30 s each.
test_fuzz() { scripts/fuzz.sh 90; }

echo "== Test with the sanitizers, arm64 under qemu, and fuzz"
side_by_side test asan arm64 fuzz

echo "== Test: the pattern's exactness, the command line, end to end on virtual displays, the installation"
(cd build/test && ctest --output-on-failure -j"$jobs")

echo "== Benchmark: the analysis of scaled patterns against libpng's decoding (not timed as a test)"
build/test/bench/analysis_bench --benchmark_min_time=0.2

echo "== The Windows program: built with mingw-w64, tested under Wine"
scripts/test-windows.sh build/test/Ringtide

echo "== The browser page: built with emscripten, tested in headless Chromium against the command line"
/usr/bin/python3 tests/web/test_page.py build/web build/test/Ringtide

echo "== All tests passed"
