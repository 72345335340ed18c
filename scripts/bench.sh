#!/usr/bin/env bash
# Builds and runs the engine benchmarks and the Python benchmarks; prints one line per performance
# goal, `goal: measured (target)`, ending in FAIL where the target is missed, and exits 1 then.
# Ends with how many goals were met and how many missed.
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
# target was missed (make then exits 2), and so it is for a step that failed. The goal lines of
# all of them are kept in one log, which the last line counts.
status=0
goals="$logs/bench-goals.log"
: >"$goals"
build/bench/core/vantle_core_bench --goals | tee "$logs/bench-engine-goals.log" | tee -a "$goals"
! grep -q ' FAIL$' "$logs/bench-engine-goals.log" || status=1
wheel=$(scripts/build_wheel.sh)
py=$(make_venv run "$(base_python)")
install_wheel "$py" "$wheel"
"$py" python/bench/bench_actions.py --floor build/bench/python | tee -a "$goals" || status=1
"$py" python/bench/bench_construction.py | tee -a "$goals" || status=1
"$py" python/bench/bench_tables.py | tee -a "$goals" || status=1
# The count of the goals: a goal's line is `goal: measured (target)`, with " FAIL" after it when
# the target is missed; a group of goals that cannot be measured here says "...: skipped (why)".
met=$(grep -E ': .+ \([^()]+\)$' "$goals" | grep -vc ': skipped (') || true
missed=$(grep -cE ': .+ \([^()]+\) FAIL$' "$goals") || true
if [ "$status" -ne 0 ] && [ "$missed" -eq 0 ]; then
  echo "$met goals met, $missed missed; a benchmark failed (its output is above)"
else
  echo "$met goals met, $missed missed"
fi
exit "$status"
