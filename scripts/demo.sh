#!/usr/bin/env bash
# The main job: builds the module and runs the example that builds a network and drives it.
# A second run reuses the build tools, the wheel and the demo's venv while nothing changed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"

scripts/deps.sh build
# Says, when it builds the wheel, that the first build takes a minute or two.
wheel=$(scripts/build_wheel.sh)
# The demo's venv holds the wheel and its runtime dependency, nothing else.
py=$(make_venv run "$(base_python)")
install_wheel "$py" "$wheel"
exec "$py" examples/network_demo.py
