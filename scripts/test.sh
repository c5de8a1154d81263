#!/usr/bin/env bash
# The project's tests: sets up the machine (scripts/setup.sh), runs the native
# suite under the sanitizers (address and undefined behaviour, then threads)
# and the fuzz targets, then for each target
# (native, linux32, win32) configures with its preset, builds, runs
# `modhost check` on its module and runs ctest, which prints its summary last;
# then the WebAssembly build (preset wasm): the modules' wasm and the site,
# and its tests in node and headless Chromium, which compare with the native
# build's modhost run; last, the release (tests/release/release_test.sh):
# made twice from clones, compared, its Module.dll checked and tested with
# the win32 build, its LV2 bundle with the native build's lv2apply run and
# its web site in Chromium, and the template built for the three targets
# from the kit's zip alone.
# Warnings are errors here, always, so that a passing run is also a clean
# build. Exits non-zero if any step failed.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh || exit 1

jobs=$(nproc)
failed=()

# Configures the preset with warnings as errors and builds it; the build's
# log is shown only when it fails. False when either fails.
configure_and_build() {
  local preset=$1
  echo "==== ${preset}: configure, build, test"
  if ! cmake --preset "${preset}" -DSE_WERROR=ON >/dev/null; then
    echo "==== ${preset}: configure failed"
    return 1
  fi
  local log="build/${preset}/build.log"
  if ! cmake --build --preset "${preset}" -j "${jobs}" >"${log}" 2>&1; then
    grep -v -E '^\[ *[0-9]+%\] ' "${log}"
    echo "==== ${preset}: build failed"
    return 1
  fi
}

# ---- Sanitizers and fuzzing -------------------------------------------------
# The whole native suite with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer, then with ThreadSanitizer (instances on many
# threads at once among the tests); the native suite below also runs the
# protocol tests under valgrind's memcheck.
for preset in native-asan native-tsan; do
  if ! configure_and_build "${preset}"; then
    failed+=("${preset}")
    continue
  fi
  ctest --preset "${preset}" -j "${jobs}" || failed+=("${preset}")
done

# Each fuzz target for a minute; a crash keeps its input in build/fuzz/crashes/.
echo "==== fuzz: build, one minute per target"
bash scripts/fuzz.sh 60 || failed+=(fuzz)

# ---- The three targets ------------------------------------------------------
# Each: configure, build, the validator's report on its module (the Windows
# one under wine; ctest runs it too, here its report and seed stand in the
# log), then ctest, whose summary closes the target's part of the log.
for preset in native linux32 win32; do
  if ! configure_and_build "${preset}"; then
    failed+=("${preset}")
    continue
  fi
  echo "==== ${preset}: modhost check"
  if [ "${preset}" = win32 ]; then
    cmake/wine-run.sh "${PWD}/build/win32/wine" build/win32/modhost.exe check build/win32/Module.dll
  else
    "build/${preset}/modhost" check "build/${preset}/Module.so"
  fi || failed+=("modhost check ${preset}")
  ctest --preset "${preset}" -j "${jobs}" || failed+=("${preset}")
done

# ---- The web build -----------------------------------------------------------
# After the native build, whose modhost run its tests compare with.
if configure_and_build wasm; then
  ctest --preset wasm -j "${jobs}" || failed+=(wasm)
else
  failed+=(wasm)
fi

# ---- The release -------------------------------------------------------------
# With the win32 build's modhost.exe and protocol tests, and the native
# build's lv2apply run.
echo "==== release: two clones, four zips; their libraries and site checked and tested; the template built from the kit's zip"
bash tests/release/release_test.sh || failed+=(release)

if [ ${#failed[@]} -ne 0 ]; then
  echo "==== failed: ${failed[*]}"
fi
[ ${#failed[@]} -eq 0 ]
