"""Shared setup of the Python suite.

The suite runs against an installed wheel or against a build directory on PYTHONPATH (the
directory that holds vantle_sim.abi3.so). Hypothesis keeps what it stores (its examples, its
Unicode tables) under build/hypothesis of the repository, never in the source tree, unless
HYPOTHESIS_STORAGE_DIRECTORY names another place.
"""

import os
import pathlib

os.environ.setdefault("HYPOTHESIS_STORAGE_DIRECTORY",
                      str(pathlib.Path(__file__).resolve().parents[2] / "build" / "hypothesis"))

import vantle_sim


def pytest_report_header(config):
    return f"vantle_sim: {vantle_sim.__file__}"


class Index:
    """An object that reads as the integer `value` through __index__ alone."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class BadIndex:
    """An object whose __index__ raises."""

    def __index__(self):
        raise ValueError("no")
