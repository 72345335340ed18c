"""A pytest plugin that make test loads into the Python suites (-p pytest_progress).

When PROGRESS_FILE names a file (make test sets it on a terminal), it writes "N/M tests" there as
each test ends, so that the suite's stage line moves test by test; pytest's own "[ 45%]" marks
come only at the end of a line of results, which a few slow tests can hold back for minutes. A
test that runs long can say what it is at with show(): "N/M tests, TEXT". Without PROGRESS_FILE it
does nothing.
"""

from __future__ import annotations

import os
import time

import pytest


class Progress:
    def __init__(self, path: str) -> None:
        self.path = path
        self.total = 0
        self.done = 0
        self.shown_at = 0.0

    def write(self, text: str = "") -> None:
        # Replaced whole, so that a reader never sees a file half written.
        partial = self.path + ".partial"
        with open(partial, "w") as f:
            f.write(f"{self.done}/{self.total} tests{', ' if text else ''}{text}\n")
        os.replace(partial, self.path)

    def show(self, text: str) -> None:
        # The stage line is redrawn once a second: a few writes a second are enough.
        now = time.monotonic()
        if now - self.shown_at >= 0.25:
            self.shown_at = now
            self.write(text)

    def pytest_collection_finish(self, session: pytest.Session) -> None:
        self.total = len(session.items)
        self.write()

    def pytest_runtest_logfinish(self) -> None:
        self.done += 1
        self.write()


progress: Progress | None = None


def show(text: str) -> None:
    """Shows TEXT after the count of tests while the running test lasts (until it ends)."""
    if progress is not None:
        progress.show(text)


def pytest_configure(config: pytest.Config) -> None:
    global progress
    path = os.environ.get("PROGRESS_FILE")
    if path:
        progress = Progress(path)
        config.pluginmanager.register(progress, "progress-file")
