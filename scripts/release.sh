#!/usr/bin/env bash
# Builds the release from the committed tree, HEAD: exports it into
# build/release/source/ (so that nothing uncommitted goes in), configures it
# with the release-win32, release-linux32 and release-lv2 presets and builds
# the module library, the LV2 bundle, modhost for each target and the zips
# only. Leaves in dist/:
#   zr-rukel-<version>-win32.zip              Module.dll, manual.html, LICENSE, CHANGELOG.md
#   zr-rukel-<version>-lv2-linux-x86_64.zip   zr-rukel.lv2/ (manifest.ttl, Module.ttl,
#                                             presets.ttl, Module.so), manual.html, LICENSE,
#                                             CHANGELOG.md
#   zr-rukel-<version>-web.zip                the static site: index.html and the page, its
#                                             engine, the Web Audio Module wrapper and SDK,
#                                             modules/<name>/ with each module's wasm,
#                                             manual.html, LICENSE, CHANGELOG.md
#   se-kit-<version>.zip                      the kit for module authors: bin/<target>/modhost,
#                                             cmake/ (SeKitConfig.cmake ...), se_sdk/ (the
#                                             web adapter and the WAM SDK files too), the
#                                             template, kit.html, modhost.html, LICENSE,
#                                             CHANGELOG.md
#                                             each zip with contents.sha256, the checksums
#                                             of its files
#   SHA256SUMS                                the checksums of the zips, the files beside it
# and prints the zips and their libraries (the kit's: modhost for Windows)
# with their sizes and checksums.
# SOURCE_DATE_EPOCH is the last commit's
# time, so the same commit gives the same bytes wherever it is built.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

for tool in git cmake pandoc zip unzip sha256sum npm; do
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
# The web packages as the committed lockfile names them (npm's cache, filled
# by scripts/setup.sh, serves them without the network).
if ! (cd "$work/source/se_sdk/web" &&
      npm ci --prefer-offline --no-audit --no-fund --ignore-scripts --loglevel=error) >"$work/npm.log" 2>&1; then
  cat "$work/npm.log" >&2
  echo "release.sh: npm ci in se_sdk/web failed" >&2
  exit 1
fi

log="$PWD/$work/build.log"
: >"$log"
# release-lv2 comes last: its kit zip takes the others' modhost.
for preset in release-win32 release-linux32 release-lv2 release-wasm; do
  if ! (cd "$work/source" &&
        cmake --preset "$preset" -DSE_WERROR=ON &&
        cmake --build --preset "$preset") >>"$log" 2>&1; then
    cat "$log" >&2
    echo "release.sh: the $preset build failed" >&2
    exit 1
  fi
done

# Each zip with the library inside it, as the path in its staging directory.
zips=()
libraries=()
for pattern in release-win32/zr-rukel-*-win32.zip:Module.dll \
               release-lv2/zr-rukel-*-lv2-linux-x86_64.zip:zr-rukel.lv2/Module.so \
               release-wasm/zr-rukel-*-web.zip:modules/Module/module.wasm \
               release-lv2/se-kit-*.zip:bin/win32/modhost.exe; do
  built=("$work"/source/build/${pattern%%:*})
  if [ ${#built[@]} -ne 1 ] || [ ! -f "${built[0]}" ]; then
    echo "release.sh: expected one ${pattern%%:*} in $work/source/build/" >&2
    exit 1
  fi
  zips+=("${built[0]}")
  libraries+=("${built[0]%.zip}:${pattern#*:}")
done

rm -rf dist
mkdir dist
for k in "${!zips[@]}"; do
  cp "${zips[$k]}" dist/
  (cd dist && sha256sum "$(basename "${zips[$k]}")") >>dist/SHA256SUMS
done

echo "release.sh: made from $(git rev-parse --short HEAD), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
for k in "${!zips[@]}"; do
  zip_name=$(basename "${zips[$k]}")
  staging=${libraries[$k]%%:*}
  library=${libraries[$k]#*:}
  printf '  %-46s %9s bytes  sha256 %s\n' \
    "dist/$zip_name" "$(stat -c %s "dist/$zip_name")" "$(sha256sum "dist/$zip_name" | cut -d' ' -f1)" \
    "  $library (in the zip)" "$(stat -c %s "$staging/$library")" "$(sha256sum "$staging/$library" | cut -d' ' -f1)"
  unzip -l "dist/$zip_name" | sed 's/^/    /'
done
echo "  dist/SHA256SUMS"
