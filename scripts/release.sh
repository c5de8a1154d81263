#!/usr/bin/env bash
# Builds the release from the committed tree, HEAD: exports it into
# build/release/source/ (so that nothing uncommitted goes in), configures it
# with the release-win32 preset and builds the module library and the zip
# only. Leaves in dist/:
#   zr-rukel-<version>-win32.zip   Module.dll, manual.html, LICENSE, CHANGELOG.md
#                                  and contents.sha256, the checksums of those four
#   SHA256SUMS                     the checksum of the zip, the one file beside it
# and prints the zip and its Module.dll with their sizes and checksums. SOURCE_DATE_EPOCH is the last commit's
# time, so the same commit gives the same bytes wherever it is built.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

for tool in git cmake pandoc zip unzip sha256sum; do
  if ! command -v "$tool" >/dev/null; then
    echo "release.sh: $tool is missing; run scripts/setup.sh as root" >&2
    exit 1
  fi
done
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: note: uncommitted changes are left out; the release is HEAD, $(git rev-parse --short HEAD)"
fi

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

work=build/release
rm -rf "$work"
mkdir -p "$work/source"
git archive --format=tar HEAD | tar -x -C "$work/source"

log="$PWD/$work/build.log"
if ! (cd "$work/source" &&
      cmake --preset release-win32 -DSE_WERROR=ON &&
      cmake --build --preset release-win32) >"$log" 2>&1; then
  cat "$log" >&2
  echo "release.sh: the release build failed" >&2
  exit 1
fi

built=("$work"/source/build/release-win32/zr-rukel-*-win32.zip)
if [ ${#built[@]} -ne 1 ] || [ ! -f "${built[0]}" ]; then
  echo "release.sh: expected one zr-rukel-*-win32.zip in $work/source/build/release-win32/" >&2
  exit 1
fi
zip_name=$(basename "${built[0]}")
staging="${built[0]%.zip}"

rm -rf dist
mkdir dist
cp "${built[0]}" dist/
(cd dist && sha256sum "$zip_name" >SHA256SUMS)

echo "release.sh: made from $(git rev-parse --short HEAD), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
printf '  %-34s %9s bytes  sha256 %s\n' \
  "dist/$zip_name" "$(stat -c %s "dist/$zip_name")" "$(sha256sum "dist/$zip_name" | cut -d' ' -f1)" \
  "  Module.dll (in the zip)" "$(stat -c %s "$staging/Module.dll")" "$(sha256sum "$staging/Module.dll" | cut -d' ' -f1)"
echo "  dist/SHA256SUMS"
unzip -l "dist/$zip_name" | sed 's/^/    /'
