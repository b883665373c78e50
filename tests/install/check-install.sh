#!/usr/bin/env bash
# Installs a built Ringtide into a temporary prefix and checks what a desktop
# and a packager see there: the files in their places, the desktop entry, the
# metainfo, the manual page and the icon valid, the installed executable
# rendering and showing its window from the installed module, with the window
# class and icon the desktop entry names.
# Usage: check-install.sh <build folder>
set -euo pipefail
build=$1
id=invalid.ringtide.Ringtide
source "$(dirname "$0")/../support/scratch.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== Installed files"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
expected=(
  bin/Ringtide
  "$libdir/ringtide/ringtide-window.so"
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/man/man1/Ringtide.1
  share/doc/Ringtide/LICENSE
)
for size in 16 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done
for f in "${expected[@]}"; do [ -f "$prefix/$f" ] || fail "not installed: $f"; done
[ -x "$prefix/bin/Ringtide" ] || fail "bin/Ringtide is not executable"
for size in 16 24 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" 2>&1) || true
  [ "$got" = "${size}x${size}" ] || fail "icon rendering ${size}x${size} is $got"
done

echo "== Desktop entry"
entry=$prefix/share/applications/$id.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed: $report"
if grep -E ': (error|warning):' <<<"$report"; then fail "desktop-file-validate reports the above"; fi
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = Ringtide ] || fail "Exec is '$(key Exec)'"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)'"
for c in Graphics Utility; do grep -q "^Categories=.*\b$c;" "$entry" || fail "category $c missing"; done

echo "== Metainfo"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate reports errors"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo does not launch $id.desktop"
grep -q "<binary>Ringtide</binary>" "$metainfo" || fail "metainfo does not provide the binary"

echo "== Manual page"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/Ringtide.1" 2>&1 >"$work/man.txt") ||
  fail "man failed"
[ -z "$warnings" ] || fail "man --warnings: $warnings"
for section in SYNOPSIS OPTIONS 'EXIT STATUS' FILES EXAMPLES; do
  grep -q "^$section" "$work/man.txt" || fail "manual page has no $section"
done

echo "== Icon"
python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); sys.exit(r.tag != "{http://www.w3.org/2000/svg}svg")' \
  "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the icon is not an SVG document"
rsvg-convert --width=64 --height=64 --output="$work/icon.png" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ||
  fail "the icon does not render"

echo "== Installed executable, command line"
exe=$prefix/bin/Ringtide
[ "$("$exe" --version)" = "Ringtide 1.0" ] || fail "--version says '$("$exe" --version 2>&1)'"
"$exe" --size 97x61 --gamma 2.2 --output "$work/installed.png"
"$build/Ringtide" --size 97x61 --gamma 2.2 --output "$work/built.png"
cmp -s "$work/installed.png" "$work/built.png" || fail "the installed executable renders differently"

echo "== Installed executable, window"
exec 3< <(exec Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>&1 2>/dev/null)
pids+=($!)
read -r -t 20 display <&3 || { fail "Xvfb did not start"; exit 1; }
export DISPLAY=":$display" XDG_CONFIG_HOME=$work/config
"$exe" &
app=$!
pids+=("$app")
window=
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^Ringtide - ' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  fail "the installed executable shows no window"
else
  module=$(grep -o '/[^ ]*ringtide-window\.so' "/proc/$app/maps" | head -1)
  [ "$module" = "$prefix/$libdir/ringtide/ringtide-window.so" ] || fail "window module loaded from '$module'"
  class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "\(.*\)", "\(.*\)"/\2/p')
  [ "$class" = "$(key StartupWMClass)" ] || fail "window class '$class', desktop entry '$(key StartupWMClass)'"
  icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
  for size in 16 32 48 128; do
    grep -q "Icon ($size x $size)" <<<"$icons" || fail "the window's icon has no ${size}x${size} rendering: $icons"
  done
  kill -TERM "$app"
fi
wait "$app" || fail "the window ended with status $?"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "All install checks passed"
