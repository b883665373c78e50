#!/usr/bin/env bash
# Checks the 32-bit Windows program without running it (the Wine here runs no
# 32-bit program; its arithmetic is the i686 Linux build's, checked under
# qemu): its zip holds the program, its console companion, the README and the
# licence; Ringtide.exe is a 32-bit x86 executable for the windowed
# subsystem and Ringtide.com one for the console; and both import only DLLs
# that come with Windows, none of the compiler's runtime.
# Usage: scripts/check-windows-x86.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/support/scratch.sh
zip=$(scripts/package-windows.sh x86)
name=$(basename "$zip" .zip)

echo "== The 32-bit Windows zip, $zip"
listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
wanted="$name/ $name/LICENSE.txt $name/README.txt $name/Ringtide.com $name/Ringtide.exe "
if [ "$listed" != "$wanted" ]; then
  echo "The zip holds: $listed; expected: $wanted" >&2
  exit 1
fi
unzip -q "$zip" -d "$work"

# The system's own DLLs, as Windows 7 SP1 and every later version has them.
system_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll gdiplus.dll kernel32.dll msvcrt.dll ole32.dll oleacc.dll oleaut32.dll
  shell32.dll shlwapi.dll user32.dll windowscodecs.dll ws2_32.dll "
for file in Ringtide.exe:"Windows GUI" Ringtide.com:"Windows CUI"; do
  exe=$work/$name/${file%%:*}
  header=$(i686-w64-mingw32-objdump -p "$exe")
  grep -q "file format pei-i386" <<<"$header" || { echo "${file%%:*} is no 32-bit x86 executable" >&2; exit 1; }
  grep -Eq "^Subsystem[[:space:]]+[0-9a-f]+[[:space:]]+\(${file#*:}\)" <<<"$header" ||
    { echo "${file%%:*} is not for the ${file#*:} subsystem" >&2; exit 1; }
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$header" | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    [[ $system_dlls == *" $dll "* ]] || { echo "${file%%:*} imports $dll, which is not one of Windows' own DLLs" >&2; exit 1; }
  done
  echo "${file%%:*}: 32-bit x86, ${file#*:} subsystem, imports" $dlls
done
