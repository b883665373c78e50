#!/usr/bin/env bash
# Cross-compiles Ringtide's command line for 64-bit ARM Linux into
# build/arm64/Ringtide, statically linked, with the tests that need no
# window: run it with qemu-aarch64-static. See scripts/build-cross.sh.
# Usage: scripts/build-arm64.sh [TARGET...]   (default: Ringtide exactness_tests)
exec "$(dirname "$0")/build-cross.sh" arm64 "$@"
