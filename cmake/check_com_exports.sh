#!/bin/sh
# Fails unless the shared library defines exactly the four entry points of
# an in-process server among its dynamic symbols.
set -eu
found=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
expected="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
if [ "$found" != "$expected" ]; then
  echo "$1 exports: $found"
  exit 1
fi
