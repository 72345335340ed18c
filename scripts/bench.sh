#!/usr/bin/env bash
# Builds and runs the engine benchmarks and the Python benchmark; prints `goal: measured (target)`.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

scripts/deps.sh bench
tools=$(tools_python)
bin=$(dirname "$tools")
log="$logs/bench-build.log"
: >"$log"
quietly "$log" "$bin/cmake" -S . -B build/bench -G Ninja -DCMAKE_MAKE_PROGRAM="$bin/ninja" \
  -DCMAKE_BUILD_TYPE=Release -DVANTLE_BUILD_TESTS=OFF -DVANTLE_BUILD_BENCH=ON \
  -DPython_EXECUTABLE="$tools"
quietly "$log" "$bin/cmake" --build build/bench -j "$jobs"
build/bench/core/vantle_core_bench --goals
wheel=$(scripts/build_wheel.sh)
py=$(make_venv run "$(base_python)")
install_wheel "$py" "$wheel"
# Every benchmark prints its lines; the status says whether any Python target was missed.
status=0
"$py" python/bench/bench_actions.py --floor build/bench/python || status=1
"$py" python/bench/bench_construction.py || status=1
"$py" python/bench/bench_tables.py || status=1
exit "$status"
