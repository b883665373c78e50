#!/usr/bin/env bash
# Runs Ringtide natively on Wayland: a headless compositor whose output has
# scale 2, the window on Qt's wayland platform, and its first pattern found in
# the compositor's screenshot pixel for pixel, one bitmap pixel to one device
# pixel.
# Usage: check-wayland.sh <Ringtide executable>
set -euo pipefail
exe=$1
source "$(dirname "$0")/../support/scratch.sh"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
unset DISPLAY

weston --backend=headless-backend.so --width=1280 --height=1024 --scale=2 --use-pixman \
  --shell=desktop-shell.so --debug --socket=ringtide-test >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/ringtide-test" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/ringtide-test" ] || { cat "$work/weston.log" >&2; echo "FAIL: weston did not start" >&2; exit 1; }
export WAYLAND_DISPLAY=ringtide-test

QT_QPA_PLATFORM=wayland "$exe" >"$work/ringtide.log" 2>&1 &
app=$!
pids+=("$app")
"$exe" --size 256 --gamma 1.5 --output "$work/expected.pgm"

# The first pattern comes 1.2 s after the window shows; look until it is there.
cd "$work"
for _ in $(seq 1 40); do
  kill -0 "$app" 2>/dev/null || { cat ringtide.log >&2; echo "FAIL: Ringtide ended" >&2; exit 1; }
  rm -f wayland-screenshot-*.png
  if weston-screenshooter >/dev/null 2>&1 &&
     /usr/bin/python3 - expected.pgm wayland-screenshot-*.png <<'PY'
import sys
from PIL import Image
expected = Image.open(sys.argv[1]).convert("RGB")
shot = Image.open(sys.argv[2]).convert("RGB")
w, h = expected.size
want = expected.tobytes()
first = want[:3 * w]
data = shot.tobytes()
sw, sh = shot.size
# Where the pattern's first row is, the whole pattern must be there as it is.
start = data.find(first)
while start >= 0:
    x, y = start // 3 % sw, start // 3 // sw
    if start % 3 == 0 and x + w <= sw and y + h <= sh:
        got = b"".join(data[3 * ((y + r) * sw + x):3 * ((y + r) * sw + x + w)] for r in range(h))
        if got == want:
            print(f"pattern found pixel for pixel at ({x}, {y}) in the {sw} x {sh} screenshot")
            sys.exit(0)
    start = data.find(first, start + 1)
sys.exit(1)
PY
  then
    grep -q . ringtide.log && { echo "FAIL: Ringtide wrote:" >&2; cat ringtide.log >&2; exit 1; }
    kill -TERM "$app"
    wait "$app" || { status=$?; cat ringtide.log >&2; echo "FAIL: Ringtide ended with status $status" >&2; exit 1; }
    exit 0
  fi
  sleep 0.5
done
echo "FAIL: the 256 x 256 pattern never appeared pixel for pixel on the scale-2 output" >&2
exit 1
