"""Runs clang-tidy over the sources of a build, skipping those already clean.

A source counts as clean when an earlier run found nothing in it and none of its inputs changed
since: its text, the project headers it includes (as the build's dependency records list them),
its compile command, `.clang-tidy` and the clang-tidy version. A clean clone therefore checks every
file; a run after a change checks the files that the change can affect.

Usage: lint.py BUILD-DIR CLANG-TIDY NINJA JOBS
Prints each failing file's report, then one line "N files, M checked"; exits 1 when a file failed.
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


def main() -> int:
    build, tidy, ninja, jobs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    top = os.getcwd()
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
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for source, rc, report in pool.map(check, stale):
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
    print(f"{len(key)} files, {len(stale)} checked")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
