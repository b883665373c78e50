#!/usr/bin/env bash
# Builds the Windows program, its zip and its tests and runs them under Wine:
# the platform-free tests and those of the Windows file writer, registry and
# forms' answer to the end of the session, then the program from the
# unpacked zip end to end on a virtual display, against the Linux build's
# command line. Every run gets a fresh, quiet Wine prefix.
# Usage: scripts/test-windows.sh LINUX_RINGTIDE [TEST...]
#   LINUX_RINGTIDE is the Linux build's executable; TEST names end-to-end tests to run alone.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "$1")
source tests/support/scratch.sh
scripts/build-windows.sh --tests
# The program as people get it: from the zip, unpacked.
zip=$(scripts/package-windows.sh x86_64)
unzip -q "$zip" -d "$work/unpacked"
exe=$(echo "$work"/unpacked/*/Ringtide.exe)

# The virtual display first: Wine takes the screen's size from it when the
# prefix is made.
exec 3< <(Xvfb -displayfd 4 -screen 0 1600x1200x24 -nolisten tcp -noreset 4>&1 2>/dev/null)
pids+=($!)
read -r -t 20 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

# A prefix of our own, made without the Mono and Gecko installers' prompts,
# and a home of our own, where Wine links the user's folders.
export WINEPREFIX=$work/prefix HOME=$work/home WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME/Pictures"
stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  cleanup
}
trap stop_wine EXIT
# One server for the whole run: without it every program started would
# start Wine's services anew, seconds each time.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
# Wine draws the windows' frames itself: there is no window manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
# Wine's desktop process ends soon after the last program using it, and the
# next program waits for a new one, seconds each time (tens on a busy
# machine): a shell waiting on its input keeps it for the whole run. The
# desktop is started here, by a program whose output goes nowhere: started
# by a test's program it would hold that test's output pipes open.
exec 5> >(exec wine cmd.exe >/dev/null 2>&1)
pids+=($!)
wine "$exe" --version >/dev/null 2>&1

echo "== Windows unit tests under Wine"
# The fast path's comparison over every size runs in the Linux build.
wine build/windows/windows_tests.exe --gtest_filter=-FastPathExhaustive.* --gtest_brief=1

echo "== Windows program end to end under Wine"
/usr/bin/python3 tests/windows/e2e.py "$exe" "$linux" "${@:2}"
