#!/usr/bin/env bash
# Writes the module's docs into the type stubs (python/vantle_sim-stubs/__init__.pyi) as their
# docstrings: builds the wheel (reused while its sources are unchanged), installs it into the
# Python suite's venv and runs scripts/stub_docs.py there. The Python suite checks that the two
# agree; run this after changing a doc in python/src.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

scripts/deps.sh build
wheel=$(scripts/build_wheel.sh)
py=$(make_venv "test-$(interpreter_tag "$(base_python)")" "$(base_python)" \
  -r "$top/requirements-dev.txt")
install_wheel "$py" "$wheel"
# Outside the source tree, so that the installed module is the one imported.
(cd "$build" && "$py" "$top/scripts/stub_docs.py" "$top/python/vantle_sim-stubs/__init__.pyi")
