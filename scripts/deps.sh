#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those missing, so a warm
# machine pays nothing. Python tools are not installed here: they go into venvs under build/.
# Names the packages it installs before sudo asks for a password and before apt starts (on
# stderr), and prints what it installed, or nothing. Root is needed only when a package is
# missing; without root or sudo it names the missing packages (those the other commands will need
# too) and the one command that installs them all, and fails. When apt itself fails, it shows
# apt's failure and what to do about it.
# Usage: scripts/deps.sh [--missing|--ask] [build|test|bench]   (default: test)
#   --missing: only print the missing packages.
#   --ask: install nothing; on a terminal, when installing the missing packages needs a sudo that
#     asks for a password, name them and let sudo ask now (exit 1 when it refuses). make test asks
#     so before its system-packages stage, which runs without the terminal's input and then finds
#     sudo ready; without a terminal that stage gives the advice.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
usage() {
  echo "usage: scripts/deps.sh [--missing|--ask] [build|test|bench]   (build: make demo;" \
    "test: make test, the default; bench: make bench)" >&2
  exit 2
}
mode=install
case "${1:-}" in
  --missing) mode=list; shift ;;
  --ask) mode=ask; shift ;;
esac
what=${1:-test}
[ $# -le 1 ] || usage

# packages WHAT: the Debian packages that WHAT needs.
packages() {
  echo g++
  case "$1" in
    build) ;;
    # The format and lint stages use Debian's clang tools of one version ($clang_version), so that
    # every machine formats alike.
    test) echo libgtest-dev "clang-format-$clang_version" "clang-tidy-$clang_version" ;;
    bench) echo libbenchmark-dev ;;
    *) usage ;;
  esac
  # An interpreter of Debian's own needs its packages for venvs (ensurepip) and for the headers
  # that the module is compiled against; other interpreters (pyenv's) bring both.
  local py ver
  py=$(base_python)
  if dpkg -S "$(readlink -f "$py")" >/dev/null 2>&1; then
    ver=$("$py" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    echo "python$ver-venv" "python$ver-dev"
  fi
}

# command_name WHAT: the make command that WHAT serves.
command_name() { case "$1" in build) echo "make demo" ;; test) echo "make test" ;; *) echo "make bench" ;; esac; }

# missing_of WHAT: those of them that are not installed.
missing_of() {
  local p
  for p in $(packages "$1"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

debs=$(packages "$what") || exit 2
mapfile -t missing < <(missing_of "$what")
if [ "$mode" = list ]; then
  echo "${missing[*]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

# The packages that the other commands will need as well, so that root is asked for only once.
others=() other_commands=()
for w in build test bench; do
  [ "$w" != "$what" ] || continue
  more=$(missing_of "$w" | grep -vxF -f <(printf '%s\n' "${missing[@]}" "${others[@]}") || true)
  [ -n "$more" ] || continue
  mapfile -t -O "${#others[@]}" others <<<"$more"
  other_commands+=("$(command_name "$w")")
done
all=("${missing[@]}" "${others[@]}")
install_line="apt-get update && apt-get install -y --no-install-recommends ${all[*]}"

# advise WHY: names the missing packages and the one command that installs them, and fails.
advise() {
  local also c
  for c in "${other_commands[@]}"; do also+="${also:+ and }$c"; done
  {
    echo "$(command_name "$what") needs these Debian packages, which are missing: ${missing[*]}"
    if [ ${#others[@]} -gt 0 ]; then
      echo "$also will need these as well: ${others[*]}"
    fi
    echo "$1"
    echo "This command installs them all (run it as root, or through sudo); then run"
    echo "$(command_name "$what") again:"
    echo "  $install_line"
  } >&2
  exit 1
}

# Root installs them itself; another user through sudo, which asks for a password only on a
# terminal, once the packages are named. A run of make test without the terminal's input finds
# sudo ready when its --ask run let sudo ask ($DEPS_SUDO_REFUSED is set when sudo refused then).
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    [ "$mode" != ask ] || exit 0
    advise "Installing them needs root, and sudo is not installed."
  fi
  if sudo -n true 2>/dev/null; then
    :
  elif [ -t 0 ]; then
    echo "$(command_name "$what") needs these Debian packages, which are missing: ${missing[*]}" >&2
    echo "installing them through sudo needs root: sudo may ask for your password" >&2
    if ! sudo -v; then
      [ "$mode" != ask ] || exit 1
      advise "Installing them needs root, and sudo refused."
    fi
  elif [ "$mode" = ask ]; then
    exit 0
  elif [ -n "${DEPS_SUDO_REFUSED:-}" ]; then
    advise "Installing them needs root, and sudo refused."
  else
    advise "Installing them needs root, and sudo does not run without a password here."
  fi
  sudo_cmd=(sudo)
fi
[ "$mode" != ask ] || exit 0
echo "installing Debian packages for $(command_name "$what"): ${missing[*]} (apt-get${sudo_cmd:+ through sudo})" >&2
log="$logs/deps-install.log"
: >"$log"
# apt's own failure (no network, a broken mirror, a held package): its messages, then what to do.
failed() {
  cat >&2 <<MSG
apt-get failed; its whole output is in ${log#"$top"/}.
Check that this machine reaches its package mirrors (the sources in /etc/apt/sources.list and
/etc/apt/sources.list.d/) and that "apt-get update" runs cleanly, then run $(command_name "$what")
again; or install the packages yourself:
  $install_line
MSG
  exit 1
}
quietly "$log" "${sudo_cmd[@]}" apt-get update -qq || failed
quietly "$log" "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  --no-install-recommends "${missing[@]}" || failed
echo "installed Debian packages: ${missing[*]}"
