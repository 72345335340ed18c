#!/usr/bin/env bash
# Prints the real executable of every CPython 3.10+ that this machine's pyenv offers and of the
# interpreter the commands build with ($PYTHON or python3), each once.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
{
  if command -v pyenv >/dev/null 2>&1; then
    for exe in "$(pyenv root)"/versions/*/bin/python3; do
      [ -x "$exe" ] || continue
      "$exe" -c 'import sys
ok = sys.version_info >= (3, 10) and sys.implementation.name == "cpython"
sys.exit(0 if ok else 1)' 2>/dev/null || continue
      "$exe" -c 'import sys; print(sys.executable)'
    done
  fi
  base_python
} | awk '!seen[$0]++'
