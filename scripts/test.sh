#!/usr/bin/env bash
# Runs every test: the engine tests, the Python suite with one abi3 wheel under every CPython
# 3.10+ present, and both suites again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: scripts/test.sh [--quick]   (--quick: engine tests and one interpreter, no sanitizers)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export PYTHON=${PYTHON:-python3}

scripts/deps.sh test

step() { printf '\n== %s\n' "$*"; }

step "engine: build and test"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTLE_WERROR=ON \
  -DVANTLE_BUILD_BENCH=OFF -DPython_EXECUTABLE="$(command -v "$PYTHON")" >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

step "wheel"
wheel=$(scripts/build_wheel.sh)
echo "$wheel"

interps=$(scripts/interpreters.sh)
[ "$quick" -eq 1 ] && interps=$(command -v "$PYTHON")
for interp in $interps; do
  step "python suite under $("$interp" --version 2>&1)"
  vpy=$(scripts/venv.sh "$interp")
  "$vpy" -m pip install -q --force-reinstall --no-deps "$wheel"
  (cd "$top/python/tests" && "$vpy" -m pytest -q -p no:cacheprovider .)
done

[ "$quick" -eq 1 ] && exit 0

step "engine and python suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTLE_WERROR=ON \
  -DVANTLE_BUILD_BENCH=OFF -DVANTLE_SANITIZE=address,undefined \
  -DPython_EXECUTABLE="$(command -v "$PYTHON")" >/dev/null
cmake --build build/asan -j "$jobs"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ctest --test-dir build/asan --output-on-failure -j "$jobs"
vpy=$(scripts/venv.sh "$(command -v "$PYTHON")")
preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
# The interpreter itself keeps memory until exit, so leaks are checked by the engine tests and
# by the repeated-call memory test of the Python suite, not by LeakSanitizer here.
(cd "$top/python/tests" && \
  LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 PYTHONMALLOC=malloc \
  PYTHONPATH="$top/build/asan/python" "$vpy" -m pytest -q -p no:cacheprovider .)
echo
echo "all tests passed"
