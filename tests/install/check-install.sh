#!/usr/bin/env bash
# Installs a built Ringtide into a temporary prefix and checks what a desktop
# and a packager see there: the files in their places, the desktop entry, the
# metainfo, the manual page and the icon valid, the lowercase links, the
# installed executable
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
# The lowercase command and its manual page are links to the real ones.
[ "$(readlink "$prefix/bin/ringtide")" = Ringtide ] || fail "bin/ringtide is not a link to Ringtide"
[ "$(readlink "$prefix/share/man/man1/ringtide.1")" = Ringtide.1 ] || fail "man1/ringtide.1 is not a link to Ringtide.1"
for size in 16 24 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" 2>&1) || true
  [ "$got" = "${size}x${size}" ] || fail "icon rendering ${size}x${size} is $got"
done

echo "== Desktop entry"
entry=$prefix/share/applications/$id.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
key() { sed -n "s/^$1=//p" "$entry"; }
# Files opened from a file manager reach the window, each measured.
[ "$(key Exec)" = "Ringtide --open %F" ] || fail "Exec is '$(key Exec)'"
for type in image/png image/bmp image/x-portable-graymap image/x-portable-pixmap image/jpeg; do
  key MimeType | tr ';' '\n' | grep -qxF "$type" || fail "MimeType '$(key MimeType)' lacks $type"
done
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)'"
# One main category, so that menus list the program once.
main=$(key Categories | tr ';' '\n' | grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility') || true
[ "$(key Categories | cut -d';' -f1)" = Graphics ] && [ "$main" = 1 ] || fail "Categories '$(key Categories)' has not Graphics alone as its main category"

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
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/ringtide.1" 2>/dev/null | cmp -s - "$work/man.txt" ||
  fail "man ringtide shows another page than man Ringtide"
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
"$prefix/bin/ringtide" --size 97x61 --gamma 2.20 --output "$work/lowercase.png"
cmp -s "$work/lowercase.png" "$work/built.png" || fail "ringtide renders differently from Ringtide"

echo "== Installed executable, window"
exec 3< <(exec Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>&1 2>/dev/null)
pids+=($!)
read -r -t 20 display <&3 || { fail "Xvfb did not start"; exit 1; }
export DISPLAY=":$display" XDG_CONFIG_HOME=$work/config
# Started by its lowercase name, it still keeps its settings under its own.
"$prefix/bin/ringtide" &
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
settings=$(cd "$work/config" && find . -name '*.json' | sort | tr '\n' ' ')
[ "$settings" = "./Arlen K Voss/Ringtide.json " ] || fail "settings stored as: $settings"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "All install checks passed"
