#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 (libFuzzer, ASan, UBSan) and runs
# each over its seed corpus, then fuzzes them one after another for the
# given number of seconds in all (60 when not given), shared evenly: the BMP
# picture loader, the image readers (PNG, BMP, PGM/PPM, JPEG), and the whole
# analysis with its reports. Each input must finish within 10 s and 512 MB,
# far above what a sound reader needs for the 64 KB inputs given: a reader
# that allocates by a header's claim or loops on hostile data fails the
# run. Findings are written to <build>/findings and fail the run.
#   scripts/fuzz.sh 1800    half an hour in all
#   scripts/fuzz.sh --build-only
# RINGTIDE_FUZZ_BUILD names the build folder (build/fuzz when not set).
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}  # as scripts/build.sh
seconds=${1:-60}
build=${RINGTIDE_FUZZ_BUILD:-build/fuzz}
targets=(bmp image analysis)
scripts/deps.sh test
# Eight files to a unit: less than half the work of compiling each alone, which
# the program's own builds do.
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j2
[ "$seconds" = --build-only ] && exit 0
cd "$build"
rm -rf seeds image-seeds && mkdir -p seeds image-seeds findings
./bmp_seeds seeds
./image_seeds image-seeds
# Findings are reported with function names and lines; freed memory is held
# back from reuse only briefly, so that the memory limit measures the reader.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
limits=(-timeout=10 -rss_limit_mb=512 -max_len=65536)
each=$(( seconds / ${#targets[@]} ))
(( each > 0 )) || each=1
for target in "${targets[@]}"; do
  seed=image-seeds
  [ "$target" = bmp ] && seed=seeds
  mkdir -p "corpus-$target"
  echo "== $target: the seed corpus"
  "./${target}_fuzzer" "${limits[@]}" -runs=0 "$seed"
  echo "== $target: fuzzing for ${each} s"
  "./${target}_fuzzer" "${limits[@]}" -max_total_time="$each" -print_final_stats=1 \
    -artifact_prefix="findings/$target-" "corpus-$target" "$seed"
done
