#!/usr/bin/env bash
# Times whole processes that write a 1024 x 1024 zone plate to a file:
# Ringtide's command line against GStreamer's zone-plate test pattern and
# FFmpeg's geq expression, interleaved round by round, and prints the median
# of each and its ratio to Ringtide's. Run by hand, not by the test command:
# it installs GStreamer, FFmpeg and hyperfine with apt-get when missing.
# Usage: scripts/compare-peers.sh [rounds]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-30}
peers=(gstreamer1.0-tools gstreamer1.0-plugins-base ffmpeg hyperfine)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
scripts/deps.sh run
scripts/build.sh release -DCMAKE_BUILD_TYPE=Release -DRINGTIDE_TESTS=OFF -DRINGTIDE_BENCH=OFF
exe=$PWD/build/release/Ringtide
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each writes one 1024 x 1024 8-bit grey picture to a file in $work.
names=(Ringtide GStreamer FFmpeg)
run_0() { "$exe" --size 1024 --gamma none --output "$work/ringtide.pgm"; }
run_1() {
  gst-launch-1.0 -q videotestsrc pattern=zone-plate kx2=20 ky2=20 kt=1 num-buffers=1 \
    ! video/x-raw,format=GRAY8,width=1024,height=1024 ! filesink location="$work/gstreamer.raw"
}
run_2() {
  ffmpeg -v error -y -f lavfi -i color=black:s=1024x1024,format=gray \
    -vf "geq=lum='127.5-127.5*sin(PI/2*((X-511.5)*(X-511.5)+(Y-511.5)*(Y-511.5))/511.5)'" \
    -frames:v 1 "$work/ffmpeg.pgm"
}
for i in "${!names[@]}"; do "run_$i" >/dev/null || { echo "${names[$i]} failed" >&2; exit 1; }; done

# Round by round, each in turn, so that a busy moment hits all alike; the
# clock is the shell's own, so nothing but the program is timed.
declare -A times
for ((r = 0; r < rounds; r++)); do
  for i in "${!names[@]}"; do
    start=$EPOCHREALTIME
    "run_$i" >/dev/null
    end=$EPOCHREALTIME
    times[$i]+="$(( (${end/./} - ${start/./}) )) "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
base=$(median <<<"${times[0]}")
printf '%-10s %12s %10s\n' "program" "median (ms)" "ratio"
for i in "${!names[@]}"; do
  m=$(median <<<"${times[$i]}")
  awk -v n="${names[$i]}" -v m="$m" -v b="$base" 'BEGIN {printf "%-10s %12.1f %9.2fx\n", n, m / 1000, m / b}'
done
echo "($rounds interleaved rounds; ratio = median / Ringtide's median)"
