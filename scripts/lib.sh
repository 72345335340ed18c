# Shared by the scripts (sourced): paths, quiet commands, virtual environments, the wheel.
#
# Nothing here changes an interpreter of the machine: every tool goes into a virtual environment
# under build/venv/, made from the interpreter $PYTHON (python3 on PATH when unset).

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"
logs="$build/logs"
mkdir -p "$logs"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# The version of Debian's clang-format and clang-tidy (Debian 12's) that the format and lint
# stages use: another version formats some lines differently.
clang_version=14
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1 PIP_NO_WARN_SCRIPT_LOCATION=1

# The real executable of the interpreter the commands build with (through any pyenv shim).
base_python() {
  "${PYTHON:-python3}" -c 'import sys; print(sys.executable)'
}

# quietly LOG CMD...: runs CMD with its output appended to LOG; when it fails, prints the end of
# LOG to stderr and returns its status.
quietly() {
  local log=$1 rc=0
  shift
  "$@" >>"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "failed ($rc): $* (the end of ${log#"$top"/} follows)" >&2
    tail -n 30 "$log" | sed 's/^/  | /' >&2
  fi
  return "$rc"
}

# venv_key INTERPRETER [PIP-INSTALL-ARGUMENT...]: what a venv made by make_venv from these is
# kept by: a digest of the interpreter, the arguments and the requirements files among them.
venv_key() {
  local interp=$1 arg
  shift
  {
    "$interp" -c 'import sys; print(sys.executable, sys.version)'
    for arg in "$@"; do
      echo "$arg"
      if [ -f "$arg" ]; then cat "$arg"; fi
    done
  } | sha256sum | cut -c1-16
}

# make_venv NAME INTERPRETER [PIP-INSTALL-ARGUMENT...]: makes build/venv/NAME from INTERPRETER
# with the packages the arguments name and prints its python. An existing one is kept while the
# interpreter, the arguments and the requirements files among them are unchanged.
make_venv() {
  local name=$1 interp=$2
  shift 2
  local dir="$build/venv/$name" log="$logs/venv-$name.log" key
  key=$(venv_key "$interp" "$@")
  if [ -x "$dir/bin/python" ] && [ "$(cat "$dir/.key" 2>/dev/null)" = "$key" ]; then
    echo "$dir/bin/python"
    return 0
  fi
  rm -rf "$dir"
  : >"$log"
  quietly "$log" "$interp" -m venv "$dir" || return 1
  if [ $# -gt 0 ]; then
    quietly "$log" "$dir/bin/python" -m pip install "$@" || return 1
  fi
  echo "$key" >"$dir/.key"
  echo "$dir/bin/python"
}

# The build tools (scikit-build-core, CMake, Ninja, auditwheel, ...): prints their venv's python.
tools_python() {
  make_venv tools "$(base_python)" -r "$top/requirements-tools.txt"
}

# tools_key: the key of the build tools' venv, whether or not it is made yet.
tools_key() {
  venv_key "$(base_python)" -r "$top/requirements-tools.txt"
}

# install_wheel PYTHON WHEEL: installs WHEEL, with the dependencies it declares, into the venv of
# PYTHON, unless that venv already holds this very wheel.
install_wheel() {
  local py=$1 wheel=$2
  local dir sum
  dir=$(dirname "$(dirname "$py")")
  sum=$(sha256sum "$wheel" | cut -c1-16)
  if [ "$(cat "$dir/.wheel" 2>/dev/null)" = "$sum" ]; then return 0; fi
  local log="$logs/venv-$(basename "$dir").log"
  quietly "$log" "$py" -m pip install --force-reinstall --no-deps "$wheel" || return 1
  quietly "$log" "$py" -m pip install "$wheel" || return 1
  echo "$sum" >"$dir/.wheel"
}

# A short name for an interpreter's venvs: its version and a digest of its path, so that two
# interpreters of one version (pyenv's and Debian's) never share one.
interpreter_tag() {
  "$1" -c 'import hashlib, sys
print("%d.%d.%d-%s" % (sys.version_info[:3] + (hashlib.sha1(sys.executable.encode()).hexdigest()[:6],)))'
}

# Where an interpreter comes from, for messages: Debian, pyenv or its path.
interpreter_origin() {
  if dpkg -S "$(readlink -f "$1")" >/dev/null 2>&1; then
    echo Debian
  elif [ -n "$(command -v pyenv 2>/dev/null)" ] && [[ "$1" == "$(pyenv root)"/* ]]; then
    echo pyenv
  else
    echo "$1"
  fi
}
