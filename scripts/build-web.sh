#!/usr/bin/env bash
# Builds the browser page into build/web: its HTML, style and modules, and the
# pattern and the analysis compiled to WebAssembly with emscripten. The folder
# works from any static web server and needs nothing from the network.
# Usage: scripts/build-web.sh   (scripts/deps.sh web installs emscripten)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/web
if ! command -v em++ >/dev/null; then
  echo "em++ not found: scripts/deps.sh web installs emscripten" >&2
  exit 1
fi
# emscripten's JavaScript tools need Debian's node modules (acorn), which a
# Node.js from outside Debian does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
make --no-print-directory -f web/web.mk OUT="$out" OBJ=build/web-obj -j"$jobs"
cp web/index.html web/style.css web/*.js "$out/"
echo "Built $out: serve it with 'python3 -m http.server' in that folder"
