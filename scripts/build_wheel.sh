#!/usr/bin/env bash
# Builds the one abi3 wheel into build/wheel/ and prints its path.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
py=${PYTHON:-python3}
out="$top/build/wheel"
rm -rf "$out"
mkdir -p "$out"
"$py" -m pip wheel "$top" --no-deps --no-build-isolation -w "$out" -q >&2
ls "$out"/vantle_sim-*.whl
