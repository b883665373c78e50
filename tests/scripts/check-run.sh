#!/usr/bin/env bash
# scripts/run.sh without a display: Ctrl+C, as the terminal sends it to the
# whole foreground process group, ends Ringtide first, which stores its
# settings, and then the virtual display; the script ends with 130.
# Usage: check-run.sh RINGTIDE_EXECUTABLE
set -euo pipefail
exe=$(realpath "$1")
run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run.sh"
source "$(dirname "$0")/../support/scratch.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Waits up to $1 seconds for a command to succeed.
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

settings="$work/config/Arlen K Voss/Ringtide.json"
mkdir -p "$work/config"
# In a process group of its own, as a terminal's foreground job, and with
# SIGINT not ignored, as a background job of this script would have it.
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" RINGTIDE_EXE="$exe" \
  RINGTIDE_SCREENSHOT="$work/shot.png" /usr/bin/python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execv(sys.argv[1], sys.argv[1:])' "$run" >"$work/out" 2>&1 &
group=$!
pids+=("$group")
wait_until 120 grep -q "Press Ctrl+C to stop." "$work/out" || { cat "$work/out" >&2; fail "run.sh did not show Ringtide"; }
display=$(sed -n 's/^Ringtide is running on virtual display \(:[0-9]*\)\.$/\1/p' "$work/out")
[ -n "$display" ] || fail "no display named: $(cat "$work/out")"
[ -s "$work/shot.png" ] || fail "no screenshot"
# A size typed into the window (its size box has the keyboard, its text
# selected), drawn, and not yet stored: the window stores it as it closes.
window=$(DISPLAY=$display xdotool search --name "^Ringtide - from Arlen Voss, Kestrow$" | head -n 1)
DISPLAY=$display xdotool windowfocus --sync "$window" type --delay 60 300
# Drawn once the area right of the first 256 x 256 pattern holds rings too.
drawn_300() {
  local x y sd
  x=$(DISPLAY=$display xwininfo -id "$window" | awk '/Absolute upper-left X/ {print $4}')
  y=$(DISPLAY=$display xwininfo -id "$window" | awk '/Absolute upper-left Y/ {print $4}')
  sd=$(DISPLAY=$display import -window root -crop "32x32+$((x + 120 + 262))+$((y + 8 + 100))" +repage \
    -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)
  [ "$sd" != "0" ]
}
wait_until 60 drawn_300 || fail "the typed size was not drawn"
grep -qs '"Size": *300' "$settings" && fail "the size was stored before the end"

# Ctrl+C: SIGINT to every process of the job.
kill -INT -- "-$group"
status=0
wait "$group" || status=$?
[ "$status" = 130 ] || fail "run.sh ended with $status, not 130: $(cat "$work/out")"
if [ -e "$settings" ]; then
  grep -q '"Size": *300' "$settings" && grep -q '"Gamma": *2' "$settings" || fail "settings stored as: $(cat "$settings")"
else
  fail "Ringtide did not store its settings: $(cat "$work/out")"
fi
# The display went with it, after Ringtide.
[ -n "$display" ] && DISPLAY=$display xdpyinfo >/dev/null 2>&1 && fail "the virtual display $display is still there"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "run.sh: Ctrl+C stored the settings and ended the display"
