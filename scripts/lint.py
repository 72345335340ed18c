"""Runs clang-tidy over the sources of a build, skipping those already clean.

A source counts as clean when an earlier run found nothing in it and none of its inputs changed
since: its text, the project headers it includes (as the build's dependency records list them),
its compile command, `.clang-tidy` and the clang-tidy version. A clean clone therefore checks every
file; a run after a change checks the files that the change can affect.

Usage: lint.py BUILD-DIR CLANG-TIDY NINJA JOBS   (as the lint stage of `make test` runs it:
       build/release clang-tidy-14 build/venv/tools/bin/ninja 4, from the top of the checkout)
BUILD-DIR is a CMake build with compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS=ON); the
script first brings it up to date with NINJA, so that its dependency records list the headers each
source includes now. Prints each failing file's report, then one line saying how many files were
checked and how many were unchanged since their last clean check; exits 1 when a file failed, 2
when the build or the arguments fail. On a terminal (or with PROGRESS_FILE naming a file) it shows
how many files it has checked of how many.
"""

from __future__ import annotations

import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys


def ninja_deps(ninja: str, build: str) -> dict[str, list[str]]:
    """The headers each object of the build depends on, by object path relative to BUILD."""
    out = subprocess.run([ninja, "-C", build, "-t", "deps"], check=True, capture_output=True,
                         text=True).stdout
    deps: dict[str, list[str]] = {}
    current: list[str] | None = None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = deps.setdefault(line.split(":", 1)[0], [])
        elif current is not None:
            current.append(line.strip())
    return deps


def digest(paths: list[str], *texts: str) -> str:
    h = hashlib.sha256()
    for text in texts:
        h.update(text.encode() + b"\0")
    for path in sorted(set(paths)):
        h.update(path.encode() + b"\0")
        try:
            with open(path, "rb") as f:
                h.update(f.read())
        except OSError:
            h.update(b"missing")
        h.update(b"\0")
    return h.hexdigest()


class Progress:
    """Shows how many files of how many are checked, as they are: in PROGRESS_FILE when that is
    set (the stage's line shows it), else on a terminal's stderr; nowhere in a log."""

    def __init__(self, total: int) -> None:
        self.total = total
        self.done = 0
        self.file = os.environ.get("PROGRESS_FILE") or None
        self.tty = self.file is None and sys.stderr.isatty()

    def step(self) -> None:
        self.done += 1
        if self.file:
            with open(self.file, "w") as f:
                f.write(f"{self.done}/{self.total} files checked\n")
        elif self.tty:
            print(f"\rfiles checked: {self.done} of {self.total}\033[K", end="", file=sys.stderr,
                  flush=True)

    def end(self) -> None:
        if self.tty and self.done:
            print("\r\033[K", end="", file=sys.stderr, flush=True)


def main() -> int:
    if len(sys.argv) != 5 or not sys.argv[4].isdigit():
        print(__doc__.split("\n\n", 2)[2], file=sys.stderr)
        return 2
    build, tidy, ninja, jobs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    top = os.getcwd()
    # The dependency records are the build's: build first, so that they are current.
    run = subprocess.run([ninja, "-C", build], capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stdout + run.stderr, end="")
        print(f"lint.py: the build in {build} failed; it is checked once it builds")
        return 2
    cache_path = os.path.join(build, "lint-clean.json")
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    version = subprocess.run([tidy, "--version"], check=True, capture_output=True,
                             text=True).stdout
    with open(".clang-tidy") as f:
        config = f.read()
    deps = ninja_deps(ninja, build)

    # A file built into two targets is listed twice; its key covers both commands.
    keys: dict[str, list[str]] = {}
    for entry in entries:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        obj = os.path.relpath(os.path.join(entry["directory"], entry["output"]), build)
        own = [p for p in deps.get(obj, []) if os.path.abspath(p).startswith(top + os.sep)]
        keys.setdefault(source, []).append(digest(own + [source], entry["command"]))
    key = {source: digest([], version, config, *parts) for source, parts in keys.items()}

    try:
        with open(cache_path) as f:
            clean = json.load(f)
    except (OSError, ValueError):
        clean = {}
    stale = sorted((s for s in key if clean.get(s) != key[s]),
                   key=lambda s: (-os.path.getsize(s), s))

    def check(source: str) -> tuple[str, int, str]:
        run = subprocess.run([tidy, "-p", build, "--quiet", source], capture_output=True,
                             text=True)
        report = "\n".join(line for line in (run.stdout + run.stderr).splitlines()
                           if not (line.endswith(" generated.") and "warning" in line))
        return source, run.returncode, report

    failed = 0
    progress = Progress(len(stale))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = [pool.submit(check, source) for source in stale]
        for _ in concurrent.futures.as_completed(futures):
            progress.step()
        # The reports in the order of the list, whatever order the checks ended in.
        for source, rc, report in (future.result() for future in futures):
            if rc == 0:
                clean[source] = key[source]
            else:
                failed += 1
                clean.pop(source, None)
                print(report, flush=True)
    clean = {s: k for s, k in clean.items() if s in key}
    with open(cache_path + ".tmp", "w") as f:
        json.dump(clean, f, indent=0, sort_keys=True)
    os.replace(cache_path + ".tmp", cache_path)
    progress.end()
    unchanged = len(key) - len(stale)
    result = f"{failed} with findings" if failed else "clean"
    if not stale:
        print(f"{len(key)} files, all unchanged since their last clean check")
    elif not unchanged:
        print(f"{len(key)} files checked: {result}")
    else:
        print(f"{len(stale)} of {len(key)} files checked: {result}; {unchanged} unchanged since "
              "their last clean check")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
