#!/usr/bin/env bash
# Makes (or reuses) the virtual environment build/venv-X.Y for the interpreter $1, with the
# pinned test tools, and prints its python.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
interp=$1
ver=$("$interp" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
venv="$top/build/venv-$ver"
stamp="$venv/.requirements"
if [ ! -x "$venv/bin/python" ]; then
  "$interp" -m venv "$venv" >&2
fi
if ! cmp -s "$top/requirements-dev.txt" "$stamp" 2>/dev/null; then
  "$venv/bin/python" -m pip install -q -r "$top/requirements-dev.txt" >&2
  cp "$top/requirements-dev.txt" "$stamp"
fi
echo "$venv/bin/python"
