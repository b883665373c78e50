#!/usr/bin/env bash
# Builds Ringtide and starts it. Without a display it starts a virtual one
# (Xvfb), saves a screenshot once the first pattern is drawn, prints where it
# is, and keeps Ringtide running until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh release -DCMAKE_BUILD_TYPE=Release -DRINGTIDE_TESTS=OFF -DRINGTIDE_BENCH=OFF
exe=$PWD/build/release/Ringtide
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then XDG_RUNTIME_DIR=$(mktemp -d); export XDG_RUNTIME_DIR; fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$exe"
fi

# No usable display: a virtual one on the first free display number.
exec 3< <(Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>&1 2>/dev/null)
xvfb_pid=$!
read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$exe" &
app_pid=$!
trap 'kill $app_pid $xvfb_pid 2>/dev/null || true' EXIT INT TERM

caption="Ringtide - from Arlen Voss, Kestrow"
shot=$PWD/build/ringtide-screenshot.png
# The first pattern comes 1.2 s after the window shows; wait until the image
# area at (120, 8) holds more than one grey.
for _ in $(seq 1 100); do
  if geometry=$(xwininfo -name "$caption" 2>/dev/null); then
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
    sd=$(import -window root -crop "64x64+$((x + 120))+$((y + 8))" +repage -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)
    if [ "$sd" != "0" ]; then
      import -window root "$shot"
      echo "Ringtide is running on virtual display $DISPLAY."
      echo "Screenshot of its first pattern: $shot"
      echo "Press Ctrl+C to stop."
      wait $app_pid
      exit 0
    fi
  fi
  kill -0 $app_pid 2>/dev/null || { echo "Ringtide exited" >&2; exit 1; }
  sleep 0.2
done
echo "Ringtide did not draw its first pattern" >&2
exit 1
