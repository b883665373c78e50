#!/usr/bin/env bash
# Builds the BMP fuzz target with clang 14 (libFuzzer, ASan, UBSan), runs it
# over the seed corpus, then fuzzes for the given number of seconds (60 when
# not given). Findings are written to build/fuzz/findings and fail the run.
# A longer run:  scripts/fuzz.sh 1800
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/deps.sh test
cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$(nproc)"
cd build/fuzz
rm -rf seeds && mkdir -p seeds corpus findings
./bmp_seeds seeds
# Findings are reported with function names and lines.
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
echo "== Seed corpus"
./bmp_fuzzer -runs=0 seeds
echo "== Fuzzing for ${seconds} s"
./bmp_fuzzer -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix=findings/ corpus seeds
