// The one include of the CPython headers for the extension module.
//
// Py_LIMITED_API is defined by the build (0x030A0000): everything here uses the stable ABI of
// CPython 3.10, so one build serves every later CPython 3 release.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#ifndef Py_LIMITED_API
#error "the extension module is built against the limited API; define Py_LIMITED_API"
#endif
