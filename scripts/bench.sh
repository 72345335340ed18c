#!/usr/bin/env bash
# Builds and runs the engine benchmarks and the Python benchmarks; prints one line per performance
# goal, `goal: measured (target)`, ending in FAIL where the target is missed, and exits 1 then.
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
# Every benchmark prints its lines, a missed target's ending in FAIL; the status is 1 when any
# target was missed (make then exits 2), and so it is for a step that failed.
status=0
build/bench/core/vantle_core_bench --goals | tee "$logs/bench-engine-goals.log"
! grep -q ' FAIL$' "$logs/bench-engine-goals.log" || status=1
wheel=$(scripts/build_wheel.sh)
py=$(make_venv run "$(base_python)")
install_wheel "$py" "$wheel"
"$py" python/bench/bench_actions.py --floor build/bench/python || status=1
"$py" python/bench/bench_construction.py || status=1
"$py" python/bench/bench_tables.py || status=1
exit "$status"
