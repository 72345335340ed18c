#!/usr/bin/env bash
# Installs what building and testing need, only what is missing, so a warm machine pays nothing.
# Usage: scripts/deps.sh [build|test|bench]   (default: test)
set -euo pipefail
what=${1:-test}

debs=(g++ git)
case "$what" in
  test) debs+=(libgtest-dev libgmock-dev valgrind) ;;
  bench) debs+=(libbenchmark-dev) ;;
esac
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing Debian packages: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

py=${PYTHON:-python3}
pips=()
command -v cmake >/dev/null 2>&1 || pips+=(cmake)
command -v ninja >/dev/null 2>&1 || pips+=(ninja)
"$py" -c 'import scikit_build_core' >/dev/null 2>&1 || pips+=("scikit-build-core>=0.10")
if [ ${#pips[@]} -gt 0 ]; then
  echo "installing Python build tools: ${pips[*]}"
  "$py" -m pip install -q "${pips[@]}"
fi
