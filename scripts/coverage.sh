#!/usr/bin/env bash
# Builds the engine and the extension with coverage counters (build/coverage, unoptimised), runs
# the engine tests and the Python suite on that build, and lists the lines of core/src and
# python/src that no test ran: one line per file that has any, as ranges of line numbers, then
# the count of such lines per tree. No threshold: the listing is for finding the guards that no
# test reaches. gcovr's report, each line with its count, is build/logs/coverage.json.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

scripts/deps.sh test
tools=$(tools_python)
bin=$(dirname "$tools")
dir=build/coverage
log="$logs/coverage-build.log"
: >"$log"
echo "building with coverage in $dir"
quietly "$log" "$bin/cmake" -S . -B "$dir" -G Ninja -DCMAKE_MAKE_PROGRAM="$bin/ninja" \
  -DCMAKE_BUILD_TYPE=Debug -DVANTLE_BUILD_BENCH=OFF -DPython_EXECUTABLE="$tools" \
  -DCMAKE_CXX_FLAGS="--coverage -O0" -DCMAKE_EXE_LINKER_FLAGS=--coverage \
  -DCMAKE_MODULE_LINKER_FLAGS=--coverage
quietly "$log" "$bin/cmake" --build "$dir" -j "$jobs"
# Counts of earlier runs would add to this one's.
find "$dir" -name '*.gcda' -delete

# The suites' own failures are shown, but the listing is made either way.
status=0
echo "engine tests (log: build/logs/coverage-engine-tests.log)"
quietly "$logs/coverage-engine-tests.log" "$bin/ctest" --test-dir "$dir" -j "$jobs" || status=1
# The Python suite on the development build, in a venv with its test tools and the module's one
# runtime dependency as pyproject.toml declares it.
ulid=$("$tools" - <<'EOF'
import sys
if sys.version_info >= (3, 11):
    import tomllib
else:
    import tomli as tomllib
with open("pyproject.toml", "rb") as f:
    (dep,) = [d for d in tomllib.load(f)["project"]["dependencies"] if d.startswith("python-ulid")]
print(dep)
EOF
)
py=$(make_venv "coverage-$(interpreter_tag "$(base_python)")" "$(base_python)" \
  -r "$top/requirements-dev.txt" "$ulid")
echo "python suite (log: build/logs/coverage-python-suite.log)"
: >"$logs/coverage-python-suite.log"
(cd python/tests && quietly "$logs/coverage-python-suite.log" env PYTHONPATH="$top/$dir/python" \
  "$py" -m pytest -q -p no:cacheprovider .) || status=1

report="$logs/coverage.json"
"$bin/gcovr" --root . --filter 'core/src/' --filter 'python/src/' -j "$jobs" --json "$report" \
  "$dir/core" "$dir/python" >"$logs/coverage-gcovr.log" 2>&1
# A line ran when any of its instances (of a template, an inline function) ran.
"$tools" - "$report" <<'EOF'
import json, sys
with open(sys.argv[1]) as f:
    files = json.load(f)["files"]
totals = {"core/src": [0, 0], "python/src": [0, 0]}
for entry in sorted(files, key=lambda f: f["file"]):
    ran = {}
    for line in entry["lines"]:
        if not line.get("gcovr/excluded"):
            n = line["line_number"]
            ran[n] = ran.get(n, False) or line["count"] > 0
    ranges = []
    for n in sorted(n for n, r in ran.items() if not r):
        if ranges and ranges[-1][1] == n - 1:
            ranges[-1][1] = n
        else:
            ranges.append([n, n])
    if ranges:
        print(entry["file"] + ": " + ",".join(str(a) if a == b else f"{a}-{b}" for a, b in ranges))
    tree = totals["/".join(entry["file"].split("/")[:2])]
    tree[0] += sum(1 for r in ran.values() if not r)
    tree[1] += len(ran)
for name, (unrun, total) in totals.items():
    print(f"{name}: {unrun} of {total} lines never run")
EOF
exit "$status"
