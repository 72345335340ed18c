#!/usr/bin/env bash
# Builds the engine and the extension with coverage counters (build/coverage, unoptimised), runs
# the engine tests and the Python suite on that build, and lists the lines of core/src and
# python/src that no test ran, and the branches that no test took: per file that has any, its
# lines never run as ranges of line numbers, then the lines that ran with a branch never taken
# (each with the number of such branches there), then the counts of both per tree. Branches are
# those of the code's own conditions: the exception edges that the compiler adds to every call
# that can throw are left out. No threshold: the listing is for finding the guards that no test
# reaches. gcovr's report, each line with its counts, is build/logs/coverage.json.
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
# A line ran when any of its instances (of a template, an inline function) ran, and a branch was
# taken when it was in any instance.
"$tools" - "$report" <<'EOF'
import json, sys
with open(sys.argv[1]) as f:
    files = json.load(f)["files"]


def ranges_of(numbers):
    ranges = []
    for n in numbers:
        if ranges and ranges[-1][1] == n - 1:
            ranges[-1][1] = n
        else:
            ranges.append([n, n])
    return ",".join(str(a) if a == b else f"{a}-{b}" for a, b in ranges)


totals = {"core/src": [0, 0, 0, 0], "python/src": [0, 0, 0, 0]}
for entry in sorted(files, key=lambda f: f["file"]):
    ran = {}
    taken = {}
    for line in entry["lines"]:
        if line.get("gcovr/excluded"):
            continue
        n = line["line_number"]
        ran[n] = ran.get(n, False) or line["count"] > 0
        own = [b for b in line.get("branches", []) if not b.get("throw")]
        seen = taken.setdefault(n, [])
        seen.extend([False] * (len(own) - len(seen)))
        for i, branch in enumerate(own):
            seen[i] = seen[i] or branch["count"] > 0
    unrun = sorted(n for n, r in ran.items() if not r)
    untaken = sorted((n, b.count(False)) for n, b in taken.items() if ran.get(n) and not all(b))
    if unrun:
        print(entry["file"] + ": " + ranges_of(unrun))
    if untaken:
        print(entry["file"] + ": branches never taken at " +
              ",".join(f"{n}({k})" for n, k in untaken))
    tree = totals["/".join(entry["file"].split("/")[:2])]
    tree[0] += len(unrun)
    tree[1] += len(ran)
    tree[2] += sum(b.count(False) for b in taken.values())
    tree[3] += sum(len(b) for b in taken.values())
for name, (unrun, lines, untaken, branches) in totals.items():
    print(f"{name}: {unrun} of {lines} lines never run, {untaken} of {branches} branches never taken")
EOF
exit "$status"
