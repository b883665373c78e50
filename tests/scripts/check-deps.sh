#!/usr/bin/env bash
# scripts/deps.sh against a package database of the test's making: packages
# whose triggers are pending count as installed, and a missing one is
# installed with apt-get waiting for the package lock.
# Usage: check-deps.sh
set -euo pipefail
deps="$(cd "$(dirname "$0")/../.." && pwd)/scripts/deps.sh"
source "$(dirname "$0")/../support/scratch.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Stand-ins on PATH: dpkg-query answers from $work/status ("package[:arch]
# status" lines, the machine's architecture where none is named; any other
# package is installed), one line per architecture as the real one does;
# apt-get logs its arguments; id says root.
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'SHIM'
#!/usr/bin/env bash
p=${!#}
native=$(dpkg --print-architecture)
if [[ $p == *:* ]]; then lines=$(grep "^$p " "$STATUS_FILE" || true); else lines=$(grep -E "^$p[: ]" "$STATUS_FILE" || true); fi
[ -n "$lines" ] || { printf '%s install ok installed\n' "$([[ $p == *:* ]] && echo "${p##*:}" || echo "$native")"; exit 0; }
found=0
while read -r name status; do
  [ "$status" = "not-installed" ] && continue
  arch=$native
  [[ $name == *:* ]] && arch=${name##*:}
  printf '%s %s\n' "$arch" "$status"
  found=1
done <<<"$lines"
[ "$found" -eq 1 ] || { echo "dpkg-query: no packages found matching $p" >&2; exit 1; }
SHIM
printf '#!/usr/bin/env bash\necho "$*" >>"$APT_LOG"\n' >"$work/bin/apt-get"
printf '#!/usr/bin/env bash\necho 0\n' >"$work/bin/id"
chmod +x "$work/bin/"*

# Each case: the status lines, then the apt-get calls expected (| between them).
cases=(
  "|"
  "xdotool install ok triggers-pending;weston install ok triggers-awaited|"
  "xdotool not-installed;weston install ok triggers-pending|-o DPkg::Lock::Timeout=600 update -qq|-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends xdotool"
  "xclip deinstall ok config-files|-o DPkg::Lock::Timeout=600 update -qq|-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends xclip"
  # Installed for both architectures: two lines, both count.
  "zlib1g-dev install ok installed;zlib1g-dev:arm64 install ok installed|"
  # Only the other architecture's is no installation of the machine's own.
  "libpng-dev not-installed;libpng-dev:arm64 install ok installed|-o DPkg::Lock::Timeout=600 update -qq|-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends libpng-dev"
)
for c in "${cases[@]}"; do
  status=${c%%|*}
  expected=${c#*|}
  tr ';' '\n' <<<"$status" >"$work/status"
  : >"$work/apt.log"
  STATUS_FILE=$work/status APT_LOG=$work/apt.log PATH="$work/bin:$PATH" "$deps" test >/dev/null ||
    fail "deps.sh failed for '$status'"
  got=$(paste -sd '|' "$work/apt.log")
  [ "$got" = "$expected" ] || fail "for '$status' apt-get was called as '$got', not '$expected'"
done

[ "$failures" -eq 0 ] && echo "deps.sh: all cases passed"
exit $((failures > 0))
