#!/usr/bin/env bash
# Cross-compiles Ringtide's command line for 32-bit x86 Linux into
# build/i686/Ringtide, statically linked, with the tests that need no
# window: run it with qemu-i386-static. See scripts/build-cross.sh.
# Usage: scripts/build-i686.sh [TARGET...]   (default: Ringtide exactness_tests)
exec "$(dirname "$0")/build-cross.sh" i686 "$@"
