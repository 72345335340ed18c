#!/usr/bin/env bash
# Builds and runs the engine benchmarks and the Python benchmark; prints `goal: measured (target)`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
export PYTHON=${PYTHON:-python3}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
scripts/deps.sh bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTLE_BUILD_TESTS=OFF \
  -DVANTLE_BUILD_BENCH=ON -DPython_EXECUTABLE="$(command -v "$PYTHON")" >/dev/null
cmake --build build/bench -j "$jobs"
build/bench/core/vantle_core_bench --goals
wheel=$(scripts/build_wheel.sh)
vpy=$(scripts/venv.sh "$(command -v "$PYTHON")")
"$vpy" -m pip install -q --force-reinstall "$wheel"
"$vpy" python/bench/bench_actions.py --floor build/bench/python
