#!/usr/bin/env bash
# Installs the Python package as a user would, from a clean clone of the
# committed tree, offline, into a virtual environment that sees Debian's
# packages; then imports it from outside the checkout, measures a scaled
# pattern with it and runs the survey. Also installs it with cmake --install
# from a build with RINGTIDE_PYTHON=ON (BUILD, else one made here from the
# clone) and imports it from there.
# Usage: check-pip-install.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/support/scratch.sh
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

git clone -q . "$work/clone"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
echo "== pip install --no-build-isolation --no-index ."
(cd "$work/clone" && CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) "$work/venv/bin/pip" install -q --no-build-isolation --no-index .)

smoke='
import numpy as np, ringtide
r = ringtide.analyze(ringtide.pattern(512, 2.2)[::2, ::2], gamma=2.2)
assert (r.scale["x"], r.scale["y"]) == (0.5, 0.5) and r.unmet == [], r.to_dict()
print(ringtide.__file__)'
where=$(cd "$work" && "$work/venv/bin/python" -c "$smoke") || fail "the installed package does not measure"
case $where in "$work/venv/"*) ;; *) fail "imported from $where, not from the environment" ;; esac
(cd "$work" && "$work/venv/bin/python" -m ringtide survey --size 128 --to 40 >"$work/survey.txt") || fail "the survey failed"
grep -q "^Pillow " "$work/survey.txt" || fail "the survey has no Pillow row"

echo "== cmake --install with RINGTIDE_PYTHON=ON"
build=${1:-}
if [ -z "$build" ]; then
  build=$work/build
  cmake -S "$work/clone" -B "$build" -DRINGTIDE_PYTHON=ON -DRINGTIDE_WINDOW=OFF -DRINGTIDE_TESTS=OFF -DRINGTIDE_BENCH=OFF \
    -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
cmake --install "$build" --prefix "$work/prefix" >/dev/null
site=$(sed -n 's/^RINGTIDE_PYTHON_DIR:PATH=//p' "$build/CMakeCache.txt")
(cd "$work" && PYTHONPATH="$work/prefix/$site" /usr/bin/python3 -c "$smoke") || fail "the package cmake --install put in $site does not measure"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "The package installs and measures"
