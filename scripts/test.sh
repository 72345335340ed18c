#!/usr/bin/env bash
# Runs every test: the format of the C++ sources, the engine tests, clang-tidy over the engine and
# the extension, the wheel's checks, the Python suite with the one abi3 wheel under every
# CPython 3.10+ present (with the newest and the oldest python-ulid allowed), the stubs against
# the module, and the engine and Python suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
# Prints one line per stage (its output goes to build/logs/): its title when it starts, its result
# when it ends; on a terminal, a stage that runs longer than a few seconds shows its elapsed time
# and progress on that line as it goes (build steps of N, tests run of N, files checked of N).
# Ends with the line "N passed, N failed" (", N failed again" and ", N not run" added when some
# failed again or did not run): the test cases of every stage, plus one case per stage that runs no
# tests (a build, a check). One fault counts as one failure: a stage that fails only with what an
# earlier stage showed (the same compiler errors, the same failed tests) counts as failed again,
# and a stage that cannot run because an earlier one failed counts as not run. A failing stage
# prints its failure (a test report in full, a build's compiler errors with their notes, or the end
# of its log), and a stage that repeats earlier failures or cannot run says so in its line. The
# later stages still run, and the run then exits non-zero.
# Without the system packages (and no root to install them) the run stops at once. On a terminal,
# a sudo that asks for a password asks before the first stage, once the packages are named.
# Usage: scripts/test.sh [--quick]   (--quick: the format, the engine tests and one interpreter's
#                                     Python suite)
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

passed=0
failed=0
failed_again=0
not_run_cases=0
note_file="$logs/.note"
# A stage that cannot run (what it needs failed in an earlier stage) returns this status after
# printing why; its line says so, and it counts as not run.
not_run=125
# The failures a stage has shown in full, by key (a test's id, or a compiler error), with the
# stage that showed them: a later stage failing on these says so in one line.
declare -A shown=()
# On a terminal, the tools of a stage that report their progress themselves (scripts/lint.py)
# write it to this file; the line of the running stage shows it.
progress_file="$logs/.progress"
if [ -t 1 ]; then export PROGRESS_FILE="$progress_file"; else unset PROGRESS_FILE; fi

# note TEXT: what the stage's line says after its result.
note() { echo "$*" >"$note_file"; }

# failure_keys KIND LOG: one line per failure the log reports: the ids of the failed tests, or the
# compilers' error lines (file name, line and message, so that two builds of one source agree).
failure_keys() {
  case "$1" in
    pytest) grep -E '^(FAILED|ERROR) ' "$2" | awk '{print $2}' | sort -u ;;
    *) grep -oE '[^ /:]+:[0-9]+(:[0-9]+)?: (fatal )?error: .*' "$2" |
      sed -E 's/^([^:]+:[0-9]+)(:[0-9]+)?: /\1: /' | sort -u ;;
  esac
}

# compiler_messages LOG: the compilers' and the linker's messages in a build's log (errors, their
# notes, the quoted source lines, the include chains, the failed targets), without the build's
# progress lines and the compile commands. A message that an earlier source of the build gave
# (a header's error, met by every source that includes it) is given once. At most 80 lines.
compiler_messages() {
  local lines
  lines=$(awk '
    # A diagnostic, with the quoted source lines after it; before the first new one of a failed
    # target, that target.
    /^[[:space:]]*[^[:space:]]+:[0-9]+:([0-9]+:)? (fatal error|error|warning|note):/ {
      quoting = !seen[$0]++
      if (quoting) {
        if (target != "") print target
        for (i = 1; i <= nc; i++) print context[i]
        print
        target = ""
      } else {
        repeated++
      }
      nc = 0
      next
    }
    /^ +([0-9]+ )?\| / { if (quoting) print; next }
    { quoting = 0 }
    /^[[:space:]]*FAILED: / { target = $0; nc = 0; next }
    # What leads to a diagnostic: the include chain, the function.
    /^[[:space:]]*(In file included from |from [^[:space:]]+:[0-9]+[,:]$|[^[:space:]]+: (In|At) )/ {
      context[++nc] = $0
      next
    }
    /^[[:space:]]*(cc1plus: |collect2: |[^[:space:]]*\/ld: |ninja: build stopped)/ { if (!seen[$0]++) print }
    END { if (repeated) printf "(%d repeats of these messages, from other sources that include the same code, left out)\n", repeated }
  ' "$1")
  [ -n "$lines" ] || return 1
  head -n 80 <<<"$lines"
  local more=$(($(wc -l <<<"$lines") - 80))
  [ "$more" -le 0 ] || echo "... $more more lines in ${1#"$top"/}"
}

# show_failure KIND LOG: the failure in full: a test report, a build's compiler messages, or the
# end of the log.
show_failure() {
  local kind=$1 log=$2 messages
  if [ "$kind" = pytest ] && grep -qE '^=+ (FAILURES|ERRORS) =+$' "$log"; then
    # The whole report of the failures, from its heading to the summary.
    echo "  the failures, from ${log#"$top"/}:"
    sed -n -E '/^=+ (FAILURES|ERRORS) =+$/,$p' "$log" | sed 's/^/  | /'
  elif [ "$kind" != pytest ] && messages=$(compiler_messages "$log"); then
    echo "  the compiler's messages, from ${log#"$top"/}:"
    sed 's/^/  | /' <<<"$messages"
  else
    echo "  the end of ${log#"$top"/}:"
    tail -n 40 "$log" | sed 's/^/  | /'
  fi
}

# elapsed SECONDS: "42s" or "3m 05s".
elapsed() { if [ "$1" -lt 60 ]; then echo "$1s"; else printf '%dm %02ds' $(($1 / 60)) $(($1 % 60)); fi; }

# progress LOG: what the running stage has done so far, from its tool's progress file or from its
# log: Ninja's "[45/88] ..." lines (indented by pip in the wheel's log), CTest's " 12/188 Test #12:
# ..." lines. The Python suites write "12/730 tests" into the progress file as each test ends
# (scripts/pytest_progress.py), lint.py its files checked.
progress() {
  local log=$1 last
  if [ -s "$progress_file" ]; then
    head -n 1 "$progress_file"
    return
  fi
  last=$(tail -c 8192 "$log" | grep -oE '^ *\[[0-9]+/[0-9]+\] |^ *[0-9]+/[0-9]+ Test ' |
    tail -n 1 | tr -d '[] ')
  case "$last" in
    *Test) echo "${last%Test} tests" ;;
    */*) echo "$last build steps" ;;
  esac
}

# The running stage's line on a terminal: its title in a column of one width for the whole stage,
# cut with "..." where it is longer, then its elapsed time and progress in brackets. The column is
# as wide as the title, at most title_room (the width of the title in the result line) and at most
# what the terminal leaves beside a bracket of bracket_room, so the title keeps its place and its
# cut while the bracket grows, and a short title leaves the bracket more room.
title_room=62
bracket_room=31

# columns: the width of the terminal (asked through /dev/tty: a background job's input is not it).
columns() { tput cols 2>/dev/null </dev/tty || echo 80; }

# title_width COLUMNS TITLE: the width of TITLE's column on a terminal of COLUMNS.
title_width() {
  local width
  width=$(($1 - bracket_room))
  [ "$width" -le "$title_room" ] || width=$title_room
  [ "$width" -le "${#2}" ] || width=${#2}
  [ "$width" -ge 12 ] || width=12
  echo "$width"
}

# title_in WIDTH TITLE: TITLE padded to WIDTH, or cut to it with "...".
title_in() {
  if [ "${#2}" -le "$1" ]; then
    printf '%-*s' "$1" "$2"
  else
    printf '%s...' "${2:0:$(($1 - 3))}"
  fi
}

# watch TITLE LOG START COLUMNS WIDTH: on the terminal of COLUMNS, rewrites the running stage's line
# every second once it has run for 3 seconds: its title in WIDTH columns, then its elapsed time and
# its progress in brackets (cut where the line would not fit).
watch() {
  local log=$2 start=$3 cols=$4 width=$5 now text title
  title=$(title_in "$width" "$1")
  while sleep 1; do
    now=$(date +%s)
    [ $((now - start)) -ge 3 ] || continue
    text=$(elapsed $((now - start)))
    text+=$(progress "$log" | sed 's/^/, /')
    # What does not fit goes: what follows the last ", " first, then the end.
    while [ "${#text}" -gt $((cols - width - 4)) ] && [[ "$text" == *", "* ]]; do
      text=${text%, *}
    done
    text=${text:0:$((cols - width - 4))}
    printf '\r%s [%s]\033[K' "$title" "$text"
  done
}

# stage [--progress-from LOG] KIND TITLE LOG CMD...: runs CMD with its output in build/logs/LOG.log
# and prints its line: the title when it starts, the result when it ends (on the same line on a
# terminal, on a line of its own, title repeated, in a log). KIND is ctest or pytest (their test
# cases are counted) or check (one case). The progress shown on a terminal is read from the
# stage's log, or from the log that --progress-from names (one that CMD writes itself).
stage() {
  local watched=""
  if [ "$1" = --progress-from ]; then
    watched=$2
    shift 2
  fi
  local kind=$1 title=$2 log="$logs/$3.log"
  shift 3
  local start=$SECONDS rc=0 p=0 f=0 a=0 s=0 n=0 line watcher="" cols width
  : >"$log"
  : >"$note_file"
  : >"$progress_file"
  if [ -t 1 ]; then
    cols=$(columns)
    width=$(title_width "$cols" "$title")
    printf '%s ' "$(title_in "$width" "$title")"
    watch "$title" "${watched:-$log}" "$(date +%s)" "$cols" "$width" &
    watcher=$!
  else
    printf '%s ...\n' "$title"
  fi
  "$@" >>"$log" 2>&1 </dev/null || rc=$?
  if [ -n "$watcher" ]; then
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
    printf '\r\033[K%-*s ' "$title_room" "$title"
  fi
  case "$kind" in
    ctest)
      # "100% tests passed out of 188" or "98% tests passed, 3 tests failed out of 188"
      line=$(grep -E 'tests passed(, [0-9]+ tests? failed)? out of [0-9]+' "$log" | tail -n 1)
      if [ -n "$line" ]; then
        f=$(grep -oE '[0-9]+ tests? failed' <<<"$line" | grep -oE '^[0-9]+' || echo 0)
        p=$(($(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line") - f))
      fi
      ;;
    pytest)
      line=$(grep -E '^[=]* ?[0-9]+ [a-z]+.* in [0-9.]+s' "$log" | tail -n 1)
      p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
      f=$(($(grep -oE '[0-9]+ (failed|errors?)' <<<"$line" | grep -oE '[0-9]+' | paste -sd+ - | sed 's/^$/0/')))
      s=$(grep -oE '[0-9]+ skipped' <<<"$line" | grep -oE '[0-9]+' || echo 0)
      ;;
    check)
      if [ "$rc" -eq 0 ]; then p=1; fi
      ;;
  esac
  # A failure that no test case reported (a build error, a crash) counts as one.
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi

  # The failures that earlier stages showed: repeated here, they count as failed again.
  local result="" keys="" key seen="" repeated=0 fresh=0
  if [ "$rc" -eq "$not_run" ]; then
    f=0 n=1
    result="not run: $(tail -n 1 "$log")"
  elif [ "$rc" -ne 0 ]; then
    keys=$(failure_keys "$kind" "$log")
    if [ -n "$keys" ]; then
      while IFS= read -r key; do
        if [ -n "${shown[$key]:-}" ]; then
          repeated=$((repeated + 1))
          [[ ", $seen, " == *", \"${shown[$key]}\", "* ]] || seen+="${seen:+, }\"${shown[$key]}\""
        else
          fresh=$((fresh + 1))
        fi
      done <<<"$keys"
      while IFS= read -r key; do [ -n "${shown[$key]:-}" ] || shown[$key]=$title; done <<<"$keys"
    fi
    if [ "$kind" = pytest ] && [ "$repeated" -gt 0 ]; then
      [ "$repeated" -le "$f" ] || repeated=$f
      f=$((f - repeated)) a=$repeated
    elif [ "$kind" != pytest ] && [ "$repeated" -gt 0 ] && [ "$fresh" -eq 0 ]; then
      f=0 a=1
      result="failed again: the same compiler errors as $seen"
    fi
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  failed_again=$((failed_again + a))
  not_run_cases=$((not_run_cases + n))
  if [ -z "$result" ]; then
    if [ "$kind" = check ]; then
      result=$([ "$rc" -eq 0 ] && echo ok || echo FAILED)
    else
      result="$p passed"
      [ "$f" -eq 0 ] && [ "$a" -gt 0 ] || result+=", $f failed"
      [ "$a" -eq 0 ] || result+=", $a failed again"
      [ "$s" -eq 0 ] || result+=", $s skipped: $(skip_reasons "$log")"
    fi
  fi
  local extra
  extra=$(cat "$note_file")
  [ -t 1 ] || printf '%-*s ' "$title_room" "$title"
  printf '%s (%s)%s\n' "$result" "$(elapsed $((SECONDS - start)))" "${extra:+; $extra}"
  # The failure in full when it shows something new; a pytest stage failing only the tests that
  # earlier stages showed names them in one line.
  if [ "$fresh" -gt 0 ] || { [ "$rc" -ne 0 ] && [ "$rc" -ne "$not_run" ] && [ "$a" -eq 0 ]; }; then
    show_failure "$kind" "$log"
  elif [ "$kind" = pytest ] && [ "$repeated" -gt 0 ]; then
    echo "  the same failures as in $seen: $(paste -sd' ' - <<<"$keys")"
  fi
  [ "$rc" -eq 0 ]
}

# skip_reasons LOG: the reasons pytest gave for the skipped tests (its -rs lines), with how many
# tests each skipped.
skip_reasons() {
  sed -n -E 's/^SKIPPED \[([0-9]+)\] [^ ]+: (.*)$/\1\t\2/p' "$1" |
    awk -F'\t' '{ n[$2] += $1 } END { for (r in n) printf "%s%s (%d)", (c++ ? "; " : ""), r, n[r] }'
}

# The list of installed distributions of an interpreter, to show that the run changes none.
installed() {
  "$1" -c 'import importlib.metadata as m
print(sorted({(d.metadata["Name"] or "?") + "==" + d.version for d in m.distributions()}))'
}

# --- the stages ---------------------------------------------------------------------------------

system_packages() {
  local out
  out=$(DEPS_SUDO_REFUSED=$sudo_refused scripts/deps.sh test) || return 1
  note "${out:-nothing missing}"
}

build_tools() {
  tools=$(tools_python) || return 1
  bin=$(dirname "$tools")
}

# engine_build DIR CMAKE-ARGUMENT...: configures and builds DIR; the stages that use DIR run only
# after it built, never on what an earlier run left there.
built=" "
engine_build() {
  local dir=$1
  shift
  [ -n "${bin:-}" ] || { echo "no build tools (their stage failed)"; return "$not_run"; }
  "$bin/cmake" -S . -B "$dir" -G Ninja -DCMAKE_MAKE_PROGRAM="$bin/ninja" -DVANTLE_WERROR=ON \
    -DVANTLE_BUILD_BENCH=OFF -DPython_EXECUTABLE="$tools" "$@" &&
    "$bin/cmake" --build "$dir" -j "$jobs" && built+="$dir "
}

need_build() { [[ "$built" == *" $1 "* ]] || { echo "no build in $1 (its stage failed)"; return "$not_run"; }; }

# engine_tests DIR [ENVIRONMENT-ASSIGNMENT...]
engine_tests() {
  local dir=$1
  shift
  need_build "$dir" || return
  env "$@" "$bin/ctest" --test-dir "$dir" --output-on-failure -j "$jobs"
}

wheel_build() {
  wheel=""
  [ -n "${bin:-}" ] || { echo "no build tools (their stage failed)"; return "$not_run"; }
  # A failed build's whole log, so that its compiler messages are shown (or known as shown).
  wheel=$(scripts/build_wheel.sh) || { wheel=""; cat "$logs/build-wheel.log"; return 1; }
  note "$(basename "$wheel")"
}

need_wheel() { [ -n "${wheel:-}" ] || { echo "no wheel (its stage failed)"; return "$not_run"; }; }

# The wheel carries the platform tag that auditwheel finds the module meets, uses the 3.10
# limited API only, and has metadata that a package index accepts.
wheel_audit() {
  need_wheel || return
  local show tag
  show=$("$bin/auditwheel" show "$wheel") || return 1
  echo "$show"
  tag=$(grep -oE 'platform tag: "[a-z0-9_]+"' <<<"$show" | head -n 1 | cut -d'"' -f2)
  note "meets $tag"
  case "$(basename "$wheel")" in
    *-cp310-abi3-"$tag".whl) ;;
    *) echo "the wheel's name does not carry cp310-abi3-$tag"; return 1 ;;
  esac
  "$bin/abi3audit" --strict --report "$wheel" && "$bin/twine" check --strict "$wheel"
}

# The oldest python-ulid that the wheel's dependency allows: the lower bound in pyproject.toml.
oldest_ulid() {
  "$tools" - <<'EOF'
import sys
from packaging.requirements import Requirement
if sys.version_info >= (3, 11):
    import tomllib
else:
    import tomli as tomllib
with open("pyproject.toml", "rb") as f:
    deps = tomllib.load(f)["project"]["dependencies"]
(ulid,) = [r for r in map(Requirement, deps) if r.name == "python-ulid"]
(low,) = [s.version for s in ulid.specifier if s.operator == ">="]
print(low)
EOF
}

# How the Python suites run pytest: quiet, with the reasons of skips and failures, and the plugin
# that writes each test's end into the progress file (scripts/pytest_progress.py, on PYTHONPATH).
pytest_args=(-q -rfEs -p no:cacheprovider -p pytest_progress)

# suite INTERPRETER ULID: the Python suite with the wheel installed in a venv of INTERPRETER, with
# the newest python-ulid allowed ("newest") or the given version.
suite() {
  local interp=$1 ulid=$2 tag py args=(-r "$top/requirements-dev.txt")
  need_wheel || return
  tag=$(interpreter_tag "$interp")
  if [ "$ulid" = newest ]; then
    py=$(make_venv "test-$tag" "$interp" "${args[@]}") || return 1
  else
    py=$(make_venv "test-$tag-ulid-$ulid" "$interp" "${args[@]}" "python-ulid==$ulid") || return 1
  fi
  install_wheel "$py" "$wheel" || return 1
  local have
  have=$("$py" -c 'import importlib.metadata as m; print(m.version("python-ulid"))')
  note "python-ulid $have"
  if [ "$ulid" != newest ] && [ "$have" != "$ulid" ]; then
    echo "python-ulid $have is installed, not $ulid"
    return 1
  fi
  (cd python/tests && PYTHONPATH="$top/scripts" "$py" -m pytest "${pytest_args[@]}" .)
}

typing_venv() {
  need_wheel || return
  typing=$(make_venv "typing-$(interpreter_tag "$(base_python)")" "$(base_python)" \
    -r "$top/requirements-typing.txt") || return 1
  install_wheel "$typing" "$wheel"
}

stubtest() {
  typing_venv || return
  # Run outside the source tree, so that only the installed module and stubs are seen.
  (cd "$build" && "$typing" -m mypy.stubtest vantle_sim)
}

typed_examples() {
  [ -n "${typing:-}" ] || typing_venv || return
  "$typing" -m mypy --strict --cache-dir "$build/mypy-cache" examples python/bench
}

sanitized_suite() {
  need_build build/asan || return
  need_wheel || return
  local py preload
  py=$(make_venv "test-$(interpreter_tag "$(base_python)")" "$(base_python)" \
    -r "$top/requirements-dev.txt") || return 1
  install_wheel "$py" "$wheel" || return 1  # for the runtime dependency
  preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
  # The interpreter itself keeps memory until exit, so leaks are checked by the engine tests and
  # by the repeated-call memory test of the Python suite, not by LeakSanitizer here.
  (cd python/tests && LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    PYTHONMALLOC=malloc PYTHONPATH="$top/build/asan/python:$top/scripts" "$py" -m pytest \
    "${pytest_args[@]}" .)
}

base_unchanged() {
  local interp i=0 changed=0
  for interp in "${interps[@]}"; do
    if [ "$(installed "$interp")" != "${before[$i]}" ]; then
      echo "changed: $interp"
      changed=1
    fi
    i=$((i + 1))
  done
  note "checked ${#interps[@]}"
  return "$changed"
}

# The C++ sources are formatted as .clang-format says; scripts/format.sh formats them.
format_check() {
  local out
  if ! out=$(scripts/format.sh --check); then
    echo "not formatted: scripts/format.sh formats them"
    return 1
  fi
  note "$out"
}

# clang-tidy, as .clang-tidy says, over the sources of the Release build that changed since their
# last clean check (with the headers they include and .clang-tidy): scripts/lint.py.
lint() {
  need_build build/release || return
  local out rc=0
  out=$("$tools" scripts/lint.py build/release "clang-tidy-$clang_version" "$bin/ninja" "$jobs") ||
    rc=$?
  printf '%s\n' "$out"
  note "$(tail -n 1 <<<"$out")"
  return "$rc"
}

# --- the run ------------------------------------------------------------------------------------

# summary: the run's last line.
summary() {
  local line="$passed passed, $failed failed"
  [ "$failed_again" -eq 0 ] || line+=", $failed_again failed again"
  [ "$not_run_cases" -eq 0 ] || line+=", $not_run_cases not run"
  echo "$line"
}

echo "make test$([ "$quick" -eq 1 ] && echo ' (quick)'): logs in build/logs/"
# Without its system packages nothing else can run: the run stops with the advice deps.sh gave.
# The title names the missing packages, those that the stage installs, before apt starts.
missing=$(scripts/deps.sh --missing test 2>/dev/null) || missing=""
# The stage runs without the terminal's input; on a terminal, a sudo that asks for a password asks
# before it, once deps.sh has named the packages, and the stage then finds sudo ready.
sudo_refused=""
if [ -n "$missing" ] && [ -t 0 ]; then
  scripts/deps.sh --ask test || sudo_refused=1
fi
if ! stage check "system packages${missing:+ (missing: $missing)}" deps system_packages; then
  summary
  exit 1
fi
# What the machine's interpreters hold once the system packages are in (a Debian package, such as
# clang-tidy's, may bring a Python module into Debian's interpreter): the run must change none.
mapfile -t interps < <(scripts/interpreters.sh)
[ "$quick" -eq 1 ] && interps=("$(base_python)")
before=()
for interp in "${interps[@]}"; do before+=("$(installed "$interp")"); done
stage check "build tools" build-tools build_tools
stage check "format: clang-format of core, python/src, python/bench" format format_check
stage check "engine build, Release" engine-build engine_build build/release \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
stage ctest "engine tests, Release" engine-tests engine_tests build/release
if [ "$quick" -eq 0 ]; then
  stage check "lint: clang-tidy of the Release build's sources" lint lint
fi
stage --progress-from "$logs/build-wheel.log" check "wheel" wheel wheel_build
if [ "$quick" -eq 0 ]; then
  stage check "wheel audit: auditwheel, abi3audit, twine check" wheel-audit wheel_audit
fi
oldest=$([ -n "${tools:-}" ] && oldest_ulid)
for interp in "${interps[@]}"; do
  name="CPython $("$interp" -c 'import platform; print(platform.python_version())')"
  name+=" ($(interpreter_origin "$interp"))"
  tag=$(interpreter_tag "$interp")
  stage pytest "python suite, $name, newest python-ulid" "suite-$tag" suite "$interp" newest
  if [ "$quick" -eq 0 ]; then
    stage pytest "python suite, $name, oldest python-ulid" "suite-$tag-ulid-oldest" \
      suite "$interp" "${oldest:-unknown}"
  fi
done
if [ "$quick" -eq 0 ]; then
  stage check "stubs: mypy.stubtest vantle_sim" stubtest stubtest
  stage check "stubs: mypy --strict examples python/bench" typed-examples typed_examples
  stage check "engine build, AddressSanitizer and UndefinedBehaviorSanitizer" asan-build \
    engine_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVANTLE_SANITIZE=address,undefined
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  stage ctest "engine tests, sanitizers" asan-engine-tests engine_tests build/asan \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  stage pytest "python suite, sanitizers" asan-suite sanitized_suite
  stage check "base interpreters unchanged" base-interpreters base_unchanged
fi

summary
[ "$failed" -eq 0 ] && [ "$failed_again" -eq 0 ] && [ "$not_run_cases" -eq 0 ]
