#!/usr/bin/env bash
# The main job: sets up the machine (scripts/setup.sh), builds the native and
# win32 targets, then shows the module at work in modhost, the project's
# headless host:
#   1. the default scenario on the native module, into out/demo/native;
#   2. the same again, in the same directory: the queue is reloaded from the
#      data file that the first run left there;
#   3. the same scenario on the Win32 DLL under wine, into out/demo/win32,
#      with its Output compared bit for bit with that of the first run.
# It ends by naming the files written. Exits non-zero if anything fails,
# including a Win32 Output that differs from the native one.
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

demo=out/demo
rm -rf "${demo}"
mkdir -p "${demo}"
wine_run() { cmake/wine-run.sh "${PWD}/build/win32/wine" "$@" | tr -d '\r'; }

echo
echo "==== modhost info build/native/Module.so"
build/native/modhost info build/native/Module.so

echo
echo "==== 1. The default scenario on the native module"
build/native/modhost run build/native/Module.so -o "${demo}/native" \
  --raw-output "${demo}/native-output.f32"

echo
echo "==== 2. Again, in the same directory: the module loads the queue that run 1 saved"
echo "====    (see RukelData.txt before the run, and Output's first values)"
build/native/modhost run build/native/Module.so -o "${demo}/native"

echo
echo "==== 3. The same scenario on the Win32 DLL, under wine"
wine_run build/win32/modhost.exe run build/win32/Module.dll -o "${demo}/win32" \
  --raw-output "${demo}/win32-output.f32"

echo
samples=$(( $(stat -c %s "${demo}/native-output.f32") / 4 ))
if cmp -s "${demo}/native-output.f32" "${demo}/win32-output.f32"; then
  matched=yes
  echo "==== Output of the Win32 DLL matches run 1 on the native module bit for bit (${samples} samples)."
else
  matched=no
  echo "==== Output of the Win32 DLL DIFFERS from run 1 on the native module:"
  cmp "${demo}/native-output.f32" "${demo}/win32-output.f32" || true
fi

echo
echo "==== Files written"
find "${demo}" -type f | sort | while read -r file; do
  printf '  %-40s %8s bytes\n' "${file}" "$(stat -c %s "${file}")"
done

[ "${matched}" = yes ]
