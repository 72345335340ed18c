#!/usr/bin/env bash
# Builds the one abi3 wheel into build/wheel/, repaired by auditwheel to the manylinux tag that the
# module truly meets, and prints its path. The wheel is reused while its inputs are unchanged: the
# sources it is built from, the build files, the build tools and this script. Says on stderr that
# it builds, only when it does.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

# The build tools are made only when the wheel is to be built: their venv's key stands for them.
tools="$build/venv/tools/bin/python"
out="$build/wheel"
stamp="$out/.inputs"
inputs=$({
  echo "$tools"
  tools_key
  find pyproject.toml CMakeLists.txt LICENSE README.md requirements-tools.txt core/CMakeLists.txt \
    core/src python/CMakeLists.txt python/exports.map python/src python/vantle_sim-stubs \
    scripts/build_wheel.sh -type f -print0 | sort -z | xargs -0 sha256sum
} | sha256sum | cut -c1-16)

wheel() { ls "$out"/vantle_sim-*-manylinux_*.whl 2>/dev/null; }

if [ "$(cat "$stamp" 2>/dev/null)" = "$inputs" ] && [ -n "$(wheel)" ]; then
  wheel
  exit 0
fi

if [ -d "$build/skbuild" ]; then
  echo "building the module's wheel again: its sources or its build tools changed" >&2
else
  echo "building the module's wheel (the first build takes a minute or two)" >&2
fi
tools=$(tools_python)
bin=$(dirname "$tools")
log="$logs/build-wheel.log"
: >"$log"
rm -rf "$out"
mkdir -p "$out/raw"
# The build tools' venv provides scikit-build-core, CMake and Ninja; build/skbuild keeps the CMake
# build between runs, so a change rebuilds only what it touches.
# Verbose, so that the log has Ninja's "[12/40]" lines, which the wheel stage of make test shows.
quietly "$log" "$tools" -m pip wheel -v "$top" --no-deps --no-build-isolation -w "$out/raw" \
  --config-settings=build-dir="$build/skbuild"
# The default platform is the most widely compatible manylinux tag that the symbol versions the
# module needs from glibc and libstdc++ allow (auditwheel show names them).
quietly "$log" env PATH="$bin:$PATH" auditwheel repair -w "$out" "$out"/raw/vantle_sim-*.whl
rm -rf "$out/raw"
echo "$inputs" >"$stamp"
wheel
