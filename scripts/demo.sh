#!/usr/bin/env bash
# The main job: sets up the machine (scripts/setup.sh), builds the native and
# win32 targets, and shows the built module as a host presents it, with
# `modhost info`: the Linux library natively, the Windows DLL under wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh

jobs=$(nproc)
for preset in native win32; do
  echo "==== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  log="build/${preset}/build.log"
  if ! cmake --build --preset "${preset}" -j "${jobs}" >"${log}" 2>&1; then
    grep -v -E '^\[ *[0-9]+%\] ' "${log}"
    echo "==== ${preset}: build failed"
    exit 1
  fi
done

echo
echo "==== modhost info build/native/Module.so"
build/native/modhost info build/native/Module.so
echo
echo "==== modhost info build/win32/Module.dll (under wine)"
cmake/wine-run.sh "${PWD}/build/win32/wine" build/win32/modhost.exe info build/win32/Module.dll
