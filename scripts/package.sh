#!/usr/bin/env bash
# Builds the Debian package of Ringtide from this working tree, checks it with
# lintian and prints where it is. Installs the build dependencies and the
# packaging tools with apt-get when missing (sudo when not root).
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install the build dependencies" >&2; exit 1; }
  sudo=(sudo)
fi
if ! command -v dpkg-buildpackage >/dev/null || ! command -v lintian >/dev/null ||
   ! dpkg-checkbuilddeps debian/control 2>/dev/null; then
  echo "Installing the build dependencies and packaging tools"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends dpkg-dev lintian
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y -qq "$root"
fi

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
out=$root/build/package
tree=$out/ringtide-$version
rm -rf "$out"
mkdir -p "$tree"
# The tracked and new files of the working tree, nothing built or ignored.
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
  [ -e "$f" ] && printf '%s\0' "$f"
done | tar --null -T - -cf - | tar -xf - -C "$tree"

# The source package from the clean tree, then the binary package.
(cd "$out" && dpkg-source -b "ringtide-$version")
(cd "$tree" && dpkg-buildpackage -us -uc -b)
deb=$out/ringtide_${version}_${arch}.deb

echo "== Package contents"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb"
echo "== lintian"
lintian --info --display-info --fail-on error "$out/ringtide_${version}.dsc" "$out/ringtide_${version}_${arch}.changes"
echo "== Built: $deb"
echo "Install it with: sudo apt install $deb"
