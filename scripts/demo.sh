#!/usr/bin/env bash
# The main job: builds the module and runs the example that builds a network and drives it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
export PYTHON=${PYTHON:-python3}
scripts/deps.sh build
wheel=$(scripts/build_wheel.sh)
vpy=$(scripts/venv.sh "$(command -v "$PYTHON")")
"$vpy" -m pip install -q --force-reinstall "$wheel"
exec "$vpy" examples/network_demo.py
