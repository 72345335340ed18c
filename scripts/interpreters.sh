#!/usr/bin/env bash
# Prints one python executable per CPython 3.10+ that this machine's pyenv offers (or python3).
set -euo pipefail
found=0
if command -v pyenv >/dev/null 2>&1; then
  root=$(pyenv root)
  for d in "$root"/versions/*; do
    [ -x "$d/bin/python3" ] || continue
    if "$d/bin/python3" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 10) and sys.implementation.name == "cpython" else 1)' 2>/dev/null; then
      echo "$d/bin/python3"
      found=1
    fi
  done
fi
[ "$found" -eq 1 ] || command -v python3
