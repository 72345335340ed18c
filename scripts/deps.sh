#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those missing, so a warm
# machine pays nothing. Python tools are not installed here: they go into venvs under build/.
# Prints what it installed, or nothing. Root is needed only when a package is missing; without
# root or sudo it names the missing packages and the command that installs them, and fails.
# Usage: scripts/deps.sh [build|test|bench]   (default: test)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
what=${1:-test}

debs=(g++)
case "$what" in
  # The format and lint stages use Debian's clang tools of one version ($clang_version), so that
  # every machine formats alike.
  test) debs+=(libgtest-dev "clang-format-$clang_version" "clang-tidy-$clang_version") ;;
  bench) debs+=(libbenchmark-dev) ;;
esac

# An interpreter of Debian's own needs its packages for venvs (ensurepip) and for the headers
# that the module is compiled against; other interpreters (pyenv's) bring both.
py=$(base_python)
if dpkg -S "$(readlink -f "$py")" >/dev/null 2>&1; then
  ver=$("$py" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  debs+=("python$ver-venv" "python$ver-dev")
fi

missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# advise: names the missing packages and the one command that installs them, and fails.
advise() {
  cat >&2 <<MSG
These Debian packages are missing: ${missing[*]}
Installing them needs root. Install them with this command (as root, or through sudo), then run
the command again:
  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}
MSG
  exit 1
}

# Root installs them itself; another user through sudo, which asks for a password only on a
# terminal.
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 && { [ -t 0 ] || sudo -n true 2>/dev/null; } || advise
  sudo_cmd=(sudo)
fi
log="$logs/deps-install.log"
: >"$log"
# A failure through sudo (no right to it) gets the advice; root's own failure is in the log.
failed() { if [ ${#sudo_cmd[@]} -gt 0 ]; then advise; else exit 1; fi; }
quietly "$log" "${sudo_cmd[@]}" apt-get update -qq || failed
quietly "$log" "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  --no-install-recommends "${missing[@]}" || failed
echo "installed Debian packages: ${missing[*]}"
