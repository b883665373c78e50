#!/usr/bin/env bash
# Installs the Debian packages Ringtide needs to build, run and test, when any is missing.
# Usage: scripts/deps.sh run|test|windows|arm64|i686|web|python
set -euo pipefail

run_packages=(g++ cmake ninja-build make qt6-base-dev qt6-svg-dev qt6-wayland libgl-dev zlib1g-dev libpng-dev libjpeg-dev librsvg2-bin xvfb x11-utils imagemagick
              fonts-dejavu-core)
# The Windows program, 64-bit and 32-bit: the cross compilers and zlib for
# them (one package holds both); Wine, to run the 64-bit one, is the tests'.
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev librsvg2-bin imagemagick
                  zip unzip)
# The command line for 64-bit ARM: the cross compiler, the arm64 libraries it
# links statically (Debian's multiarch packages), and the emulator to run it.
arm64_packages=(cmake ninja-build g++-aarch64-linux-gnu qemu-user-static zlib1g-dev:arm64 libpng-dev:arm64 libgtest-dev:arm64)
# The same for 32-bit x86.
i686_packages=(cmake ninja-build g++-i686-linux-gnu qemu-user-static zlib1g-dev:i386 libpng-dev:i386 libgtest-dev:i386)
# The browser page: emscripten for its WebAssembly, and Chromium driven by
# Selenium to test it, with PIL to read its screenshots.
web_packages=(emscripten make chromium chromium-driver python3-selenium python3-pil imagemagick)
# The Python module: pybind11, numpy and a build backend, pip and venv to
# install it; and for its tests the libraries whose resize functions it measures.
python_packages=(g++ cmake ninja-build zlib1g-dev libpng-dev libjpeg-dev python3-dev python3-venv python3-pip python3-setuptools
                 python3-wheel python3-pybind11 pybind11-dev python3-numpy python3-pytest python3-pil python3-opencv python3-skimage
                 python3-torch python3-torchvision)
test_packages=("${run_packages[@]}" "${windows_packages[@]}" "${web_packages[@]}" "${python_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev xdotool xclip
               python3-pil desktop-file-utils appstream man-db weston python3-pyatspi at-spi2-core dbus-daemon
               clang-14 libclang-rt-14-dev llvm-14 googletest wine wine64 "${arm64_packages[@]}" "${i686_packages[@]}")

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}") ;;
  arm64) wanted=("${arm64_packages[@]}") ;;
  i686) wanted=("${i686_packages[@]}") ;;
  web) wanted=("${web_packages[@]}") ;;
  python) wanted=("${python_packages[@]}") ;;
  *) echo "usage: $0 run|test|windows|arm64|i686|web|python" >&2; exit 2 ;;
esac

# A package counts as there when it is installed for the architecture asked
# for (the machine's own unless the name says one, as ":arm64"), or for all; one
# whose triggers are still to run (another installation is finishing) is
# installed all the same. dpkg-query lists one line per architecture
# installed; its answer is read whole before it is searched, since a search
# that stops at the first line could end dpkg-query before the second, and
# the pipe would then count as failed.
native=$(dpkg --print-architecture)
missing=()
# Sets share packages (the compiler, cmake, zlib): each is asked for once.
declare -A asked=()
for p in "${wanted[@]}"; do
  [ -n "${asked[$p]:-}" ] && continue
  asked[$p]=1
  arch=$native
  [[ $p == *:* ]] && arch=${p##*:}
  installed=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$p" 2>/dev/null || true)
  if ! grep -Eq "^($arch|all) install ok (installed|triggers-pending|triggers-awaited)\$" <<<"$installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
# Another installation may hold the package lock: wait for it, up to 10 minutes.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
# Another architecture's packages need it added to dpkg before apt's update.
for p in "${missing[@]}"; do
  [[ $p == *:* ]] || continue
  arch=${p##*:}
  if [ "$arch" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    "${sudo[@]}" dpkg --add-architecture "$arch"
  fi
done
"${sudo[@]}" apt-get "${wait_for_lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
