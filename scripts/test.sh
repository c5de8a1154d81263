#!/usr/bin/env bash
# The project's tests: sets up the machine (scripts/setup.sh), then for each
# target (native, linux32, win32) configures with its preset, builds, and runs
# ctest, which prints its summary last. Warnings are errors here, always, so
# that a passing run is also a clean build. Exits non-zero if any target
# failed to configure, to build or to pass its tests.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh || exit 1

jobs=$(nproc)
failed=()
for preset in native linux32 win32; do
  echo "==== ${preset}: configure, build, test"
  if ! cmake --preset "${preset}" -DSE_WERROR=ON >/dev/null; then
    echo "==== ${preset}: configure failed"
    failed+=("${preset}")
    continue
  fi
  log="build/${preset}/build.log"
  if ! cmake --build --preset "${preset}" -j "${jobs}" >"${log}" 2>&1; then
    grep -v -E '^\[ *[0-9]+%\] ' "${log}"
    echo "==== ${preset}: build failed"
    failed+=("${preset}")
    continue
  fi
  ctest --preset "${preset}" -j "${jobs}" || failed+=("${preset}")
done

[ ${#failed[@]} -eq 0 ]
