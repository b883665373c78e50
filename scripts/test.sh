#!/usr/bin/env bash
# Builds Ringtide and runs every test: the normal build (the pattern's
# exactness, the command line, the end-to-end tests on a virtual display and
# the installation), the command line cross-built for arm64 and for 32-bit
# x86 and run under qemu, the Windows program under Wine and its 32-bit
# build's zip checked, the browser page in headless Chromium, the unit,
# widget and command-line tests built with clang's AddressSanitizer and
# UBSan, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then XDG_RUNTIME_DIR=$(mktemp -d); export XDG_RUNTIME_DIR; fi
jobs=$(nproc)

# Work that waits only on the processor runs side by side: the builds, and
# the tests that read no clock, each as soon as what it runs is built.
# Together they keep both cores busy through each other's configure, link
# and single-threaded steps, and take a fair share of a machine that is busy
# with other work. The tests that wait on windows, screenshots and child
# processes run one stage at a time after them, never beside other work.
logs=build/logs
rm -rf "$logs"
mkdir -p "$logs"

# Runs job_<name> for every name given, all at once, each with its output in
# build/logs/<name>.log, shown whole as it ends. Fails when any of them failed.
side_by_side() {
  local name status finished
  local -A name_of=()
  local failed=()
  for name in "$@"; do
    "job_$name" >"$logs/$name.log" 2>&1 &
    name_of[$!]=$name
  done
  while [ ${#name_of[@]} -gt 0 ]; do
    status=0
    wait -n -p finished "${!name_of[@]}" || status=$?
    name=${name_of[$finished]}
    unset "name_of[$finished]"
    echo "-- $name:"
    cat "$logs/$name.log"
    if [ "$status" -eq 0 ]; then
      echo "-- $name: done after $SECONDS s"
    else
      echo "-- $name: failed (exit $status) after $SECONDS s" >&2
      failed+=("$name")
    fi
  done
  [ ${#failed[@]} -eq 0 ] || { echo "Failed: ${failed[*]}" >&2; return 1; }
}

# Runs build_<name> with its output in build/logs/build-<name>.log, shown (its
# end) only when it fails; leaves build/logs/<name>.built or <name>.failed.
build() {
  local status=0
  "build_$1" >"$logs/build-$1.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    touch "$logs/$1.failed"
    echo "The end of $logs/build-$1.log:"
    tail -n 80 "$logs/build-$1.log"
    return "$status"
  fi
  touch "$logs/$1.built"
  echo "Built after $SECONDS s"
}
# Waits for another job's build; fails when it failed.
built() {
  until [ -e "$logs/$1.built" ]; do
    [ -e "$logs/$1.failed" ] && { echo "The $1 build failed"; return 1; }
    sleep 2
  done
}

build_test() {
  # The tests need no debug information, which slows every compile and link;
  # the code is optimised as the program's own build optimises it. The unit
  # and widget tests run in the sanitizers' build, where they show more.
  # The Python module is built here too, over the same libraries as the
  # command line it is held against.
  scripts/build.sh test -DRINGTIDE_TESTS=ON -DRINGTIDE_BENCH=ON -DRINGTIDE_UNIT_TESTS=OFF \
    -DRINGTIDE_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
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
build_i686() { scripts/build-i686.sh; }
# Eight files to a unit too, but for the Windows-only files: no other build
# compiles those.
build_windows() { scripts/build-windows.sh --tests -DCMAKE_UNITY_BUILD=ON; }
build_windows_x86() { scripts/build-windows.sh --x86 -DCMAKE_UNITY_BUILD=ON; }
build_web() { scripts/build-web.sh; }
build_fuzz() { scripts/fuzz.sh --build-only; }

job_test() { build test; }
job_windows() { build windows; }
job_web() { build web; }
# The unit, widget and command-line tests with AddressSanitizer and UBSan.
job_asan() {
  build asan
  cd build/asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/../../tests/lsan.supp" \
    ctest --output-on-failure -j"$jobs" -LE 'exhaustive|install|golden'
}
# The Python module's tests but the one that times an interruption, and its
# installation by pip from a clean clone and by cmake --install.
python_tests() { PYTHONPATH=build/test/python RINGTIDE_BINARY=build/test/Ringtide /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python "$@"; }
job_python() {
  built test
  python_tests -m "not clock"
  tests/python/check-pip-install.sh build/test
}
# The command line cross-built for arm64 and for 32-bit x86: its golden
# images and files against x86-64's under qemu.
job_arm64() {
  build arm64
  built test
  scripts/check-cross.sh arm64 build/test/Ringtide
}
job_i686() {
  build i686
  built test
  scripts/check-cross.sh i686 build/test/Ringtide
}
# The 32-bit Windows program, which no Wine here runs: its executables and zip.
job_windows_x86() {
  build windows_x86
  scripts/check-windows-x86.sh
}
# The BMP loader, the image readers and the analysis: seed corpora, then 30 s each.
job_fuzz() {
  build fuzz
  scripts/fuzz.sh 90
}

echo "== Build the program and its tests, arm64, i686, Windows 64-bit and 32-bit, the browser page, the sanitizers' and the fuzz targets; test with the sanitizers, arm64 and i686 under qemu, the 32-bit Windows zip, the Python module, and fuzz"
side_by_side test arm64 i686 windows windows_x86 web asan fuzz python

echo "== Test: the pattern's exactness, the command line, end to end on virtual displays, the installation"
(cd build/test && ctest --output-on-failure -j"$jobs")

echo "== The Python module: Ctrl+C during a long analysis"
python_tests -m clock

echo "== Benchmark: the analysis of scaled patterns against libpng's decoding (not timed as a test)"
build/test/bench/analysis_bench --benchmark_min_time=0.2

echo "== The Windows program: built with mingw-w64, tested under Wine"
scripts/test-windows.sh build/test/Ringtide

echo "== The browser page: built with emscripten, tested in headless Chromium against the command line"
/usr/bin/python3 tests/web/test_page.py build/web build/test/Ringtide

echo "== All tests passed"
