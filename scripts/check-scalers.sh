#!/usr/bin/env bash
# Checks `Ringtide analyze` against plane-wave truth on third-party scalers (ImageMagick, Pillow, FFmpeg, OpenCV,
# libvips, GraphicsMagick) and on doctored "real" images; prints one row per case and a summary.
# Run by hand, not by the test command: it installs NumPy, Pillow, OpenCV, FFmpeg, libvips' tools and
# GraphicsMagick with apt-get when missing; a scaler whose tool is still missing is skipped.
# Usage: scripts/check-scalers.sh [path/to/Ringtide] [--only PATTERN] [--jobs N] [--list] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."

exe=build/check/Ringtide
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  exe=$1
  shift
fi

# Each package is asked about with apt-cache first: one Debian does not offer is left out, and the
# families that need it are skipped by the Python side with a line saying so.
wanted=(python3-numpy python3-pil python3-opencv ffmpeg libvips-tools graphicsmagick imagemagick)
missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status =~ ^install\ ok\ (installed|triggers-pending|triggers-awaited)$ ]] && continue
  # Read whole, not through grep -q, which would cut apt-cache off and fail the pipe.
  policy=$(apt-cache policy "$p" 2>/dev/null || true)
  if [[ $policy =~ Candidate:\ [^\(] ]]; then
    missing+=("$p")
  else
    echo "check-scalers: $p is not offered by apt; what needs it is skipped" >&2
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then sudo=(sudo); else echo "check-scalers: need root or sudo to install: ${missing[*]}" >&2; fi
  fi
  if [ "$(id -u)" -eq 0 ] || [ ${#sudo[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    wait_for_lock=(-o DPkg::Lock::Timeout=600)
    "${sudo[@]}" apt-get "${wait_for_lock[@]}" update -qq
    # One package that fails to install must not keep the others out.
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends \
      "${missing[@]}" || echo "check-scalers: apt-get could not install everything; what is missing is skipped" >&2
  fi
fi

[ -x "$exe" ] || { echo "check-scalers: $exe is not an executable; build it first (cmake --build build/check --target Ringtide)" >&2; exit 1; }
# Debian's interpreter, where python3-numpy and python3-pil live, rather than whatever python3 is first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" scripts/check_scalers.py --binary "$exe" "$@"
