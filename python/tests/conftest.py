"""Shared setup of the Python suite.

The suite runs against an installed wheel or against a build directory on PYTHONPATH (the
directory that holds vantle_sim.abi3.so).
"""

import vantle_sim


def pytest_report_header(config):
    return f"vantle_sim: {vantle_sim.__file__}"
