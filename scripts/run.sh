#!/usr/bin/env bash
# Builds Ringtide and starts it, after printing where the built command is
# and how to put it on PATH. Without a display it starts a virtual one
# (Xvfb), saves a screenshot once the first pattern is drawn, prints where it
# is, and keeps Ringtide running until interrupted.
#
# Ctrl+C (or SIGTERM to this script) ends Ringtide first, with SIGTERM, so
# that it stores Size and Gamma as its Close button does, and only then the
# virtual display.
#
# RINGTIDE_EXE=path runs that executable as it is, without installing or
# building anything (the tests of this script use it).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${RINGTIDE_EXE:-}" ]; then
  exe=$RINGTIDE_EXE
else
  scripts/deps.sh run
  scripts/build.sh release -DCMAKE_BUILD_TYPE=Release -DRINGTIDE_TESTS=OFF -DRINGTIDE_BENCH=OFF
  exe=$PWD/build/release/Ringtide
fi
# The command-line examples call `Ringtide`: say where it is.
echo "The Ringtide command is $exe"
if [ -z "${RINGTIDE_EXE:-}" ]; then
  echo "To call it as Ringtide, install it for yourself under ~/.local (no root needed):"
  echo "  cmake --install build/release --prefix ~/.local"
fi
shot=${RINGTIDE_SCREENSHOT:-$PWD/build/ringtide-screenshot.png}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then XDG_RUNTIME_DIR=$(mktemp -d); export XDG_RUNTIME_DIR; fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$exe"
fi

# No usable display: a virtual one on the first free display number, in a
# session of its own, so that the terminal's Ctrl+C reaches this script and
# Ringtide but never the display under Ringtide's feet.
exec 3< <(exec setsid Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>&1 2>/dev/null)
xvfb_pid=$!
read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$exe" &
app_pid=$!

# Ringtide first: it closes its window and stores its settings on SIGTERM
# (it may have had the terminal's SIGINT already); the display once it has
# gone. Runs once, on whichever comes first.
stopped=
stop() {
  [ -n "$stopped" ] && return
  stopped=1
  kill -TERM "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  kill -TERM "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap stop EXIT
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM

caption="Ringtide - from Arlen Voss, Kestrow"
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
