#!/usr/bin/env bash
# The release as it is downloaded, from the committed HEAD:
# - scripts/release.sh, run in two clones in directories of different path
#   lengths, makes byte-identical zips and SHA256SUMS;
# - dist/SHA256SUMS lists the files beside it, the four zips alone, and
#   `sha256sum -c SHA256SUMS` passes in dist/;
# - the win32 zip holds Module.dll, manual.html, LICENSE, CHANGELOG.md and
#   contents.sha256 in that order, the LV2 zip the bundle zr-rukel.lv2/
#   (manifest.ttl, Module.ttl, presets.ttl, Module.so), the same three documents and
#   contents.sha256; each entry has the last commit's time and no extra
#   fields, and the unpacked files pass `sha256sum -c contents.sha256`;
# - the web zip holds the static site (index.html, each module's folder)
#   and the same documents, with the commit's time and no extra fields,
#   its modules of the release's version, no path of the clones; served
#   as it is unpacked, its renders in Chromium equal `modhost run`'s;
# - the release's Module.dll is what the host needs (its one export, system
#   imports, the version resource of the project's version), stripped, with
#   a PE time stamp of 0 or the commit's time and no absolute path in its
#   bytes; nor do the other files name the clone's directories;
# - it is compiled with the tested win32 build's flags, but for -g and the
#   prefix maps;
# - the tested win32 build's protocol tests and `modhost check` pass on it;
# - the LV2 bundle's library is stripped, names no build directory, exports
#   lv2_descriptor alone and needs only the C and C++ runtimes; lilv finds
#   the plug-in in the unpacked bundle, and lv2apply gives with it the
#   output that the tested native build gave in its lv2apply test;
# - the kit's zip holds modhost for each target, the kit's CMake package,
#   its sources, the template and the guide, with the commit's time, no
#   extra fields and no path of the clones; and a module author's first
#   builds from it alone pass (tests/release/kit_test.sh, run from a copy
#   outside the tree with the clones moved away).
# Needs the win32 build (build/win32/: modhost.exe, protocol_tests.exe) and
# the native build with its tests run (build/native/tests/lv2/lv2apply/);
# scripts/test.sh runs this after both.
#   tests/release/release_test.sh
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
root=$PWD
# bundle_plugin_uri: the plug-in's URI from the bundle's Turtle.
source tests/hosts/lv2_bundle.sh

failures=0
fail() {
  echo "release test: FAIL: $*"
  failures=$((failures + 1))
}
pass() {
  echo "release test: ok: $*"
}

for program in build/win32/modhost.exe build/win32/protocol_tests.exe; do
  if [ ! -f "$program" ]; then
    echo "release test: $program is missing; build the win32 preset first" >&2
    exit 1
  fi
done
lv2apply_run=build/native/tests/lv2/lv2apply
for file in in.wav lv2apply.f32; do
  if [ ! -f "$lv2apply_run/$file" ]; then
    echo "release test: $lv2apply_run/$file is missing; build the native preset and run its tests first" >&2
    exit 1
  fi
done
version=$(sed -n 's/^#define ZR_RUKEL_VERSION "\(.*\)"$/\1/p' build/win32/generated/ProjectVersion.h)
zip_name="zr-rukel-${version}-win32.zip"
lv2_zip_name="zr-rukel-${version}-lv2-linux-x86_64.zip"
kit_zip_name="se-kit-${version}.zip"
web_zip_name="zr-rukel-${version}-web.zip"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head=$(git rev-parse HEAD)
epoch=$(git log -1 --format=%ct HEAD)
clones=("$scratch/a" "$scratch/a-clone-in-a-directory-with-a-much-longer-path/b")
for clone in "${clones[@]}"; do
  mkdir -p "$(dirname "$clone")"
  if ! git clone -q --no-checkout "$root" "$clone" || ! git -C "$clone" checkout -q --detach "$head"; then
    echo "release test: cannot clone $root at $head" >&2
    exit 1
  fi
  start=$SECONDS
  if ! (cd "$clone" && bash scripts/release.sh) >"$clone.log" 2>&1; then
    cat "$clone.log"
    echo "release test: scripts/release.sh failed in $clone" >&2
    exit 1
  fi
  echo "release test: scripts/release.sh in a clone of $((${#clone})) characters' path: $((SECONDS - start)) s"
done
sed 's/^/    /' "${clones[0]}.log"

first="${clones[0]}/dist"
second="${clones[1]}/dist"
for name in "$zip_name" "$lv2_zip_name" "$web_zip_name" "$kit_zip_name"; do
  if [ ! -f "$first/$name" ]; then
    echo "release test: no dist/$name; dist/ holds: $(ls "$first")" >&2
    exit 1
  fi
  if cmp "$first/$name" "$second/$name"; then
    pass "both clones made the same $name ($(sha256sum "$first/$name" | cut -d' ' -f1))"
  else
    fail "the clones' $name differ"
  fi
done
if cmp "$first/SHA256SUMS" "$second/SHA256SUMS"; then
  pass "both clones made the same SHA256SUMS"
else
  fail "the clones' SHA256SUMS differ"
fi

# The checksums as a user checks them, in dist/ as it was made.
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$first/SHA256SUMS" | tr '\n' ' ')
if [ "$listed" = "$zip_name $lv2_zip_name $web_zip_name $kit_zip_name " ] &&
   (cd "$first" && sha256sum --quiet -c SHA256SUMS); then
  pass "sha256sum -c SHA256SUMS in dist/: $listed"
else
  fail "dist/SHA256SUMS lists [$listed], expected [$zip_name $lv2_zip_name $web_zip_name $kit_zip_name ], or does not hold"
fi

# The zips as a user unpacks them, each in a folder of its own; their
# documents are the same files.
unpacked="$scratch/unpacked"
mkdir -p "$unpacked" "$scratch/unpacked-lv2"
cp "$first/$zip_name" "$unpacked/"
cp "$first/$lv2_zip_name" "$scratch/unpacked-lv2/"
(cd "$unpacked" && unzip -q "$zip_name")
(cd "$scratch/unpacked-lv2" && unzip -q "$lv2_zip_name")
for document in manual.html LICENSE CHANGELOG.md; do
  cmp -s "$unpacked/$document" "$scratch/unpacked-lv2/$document" || fail "the zips' $document differ"
done
for expected in "$unpacked:Module.dll manual.html LICENSE CHANGELOG.md " \
    "$scratch/unpacked-lv2:zr-rukel.lv2/manifest.ttl zr-rukel.lv2/Module.ttl zr-rukel.lv2/presets.ttl zr-rukel.lv2/Module.so manual.html LICENSE CHANGELOG.md "; do
  folder=${expected%%:*}
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$folder/contents.sha256" | tr '\n' ' ')
  if [ "$listed" = "${expected#*:}" ] && (cd "$folder" && sha256sum --quiet -c contents.sha256); then
    pass "sha256sum -c contents.sha256 after unzip: $listed"
  else
    fail "contents.sha256 lists [$listed], expected [${expected#*:}], or does not hold"
  fi
done
mv "$scratch/unpacked-lv2/$lv2_zip_name" "$scratch/unpacked-lv2/zr-rukel.lv2" "$unpacked/"
cp "$first/$kit_zip_name" "$first/$web_zip_name" "$unpacked/"

# The web site's zip, unpacked in a folder of its own: the page at its top,
# each module's folder, the documents last and the same as the other zips'.
site="$scratch/site"
mkdir "$site"
(cd "$site" && unzip -q "$unpacked/$web_zip_name")
web_entries=$(zipinfo -1 "$unpacked/$web_zip_name" | tr '\n' ' ')
missing=()
for entry in index.html modules/modules.json; do
  [[ " $web_entries " == *" $entry "* ]] || missing+=("$entry")
done
for module in Module Gain Steps; do
  for file in module.wasm description.json descriptor.json index.js; do
    [[ " $web_entries " == *" modules/$module/$file "* ]] || missing+=("modules/$module/$file")
  done
done
if [ ${#missing[@]} -eq 0 ] && [[ $web_entries == *" manual.html LICENSE CHANGELOG.md contents.sha256 " ]] &&
   (cd "$site" && sha256sum --quiet -c contents.sha256); then
  pass "$web_zip_name: the page, the three modules, the documents; sha256sum -c contents.sha256 after unzip"
else
  fail "$web_zip_name: entries [$web_entries]; missing [${missing[*]}], or contents.sha256 does not hold"
fi
for document in manual.html LICENSE CHANGELOG.md; do
  cmp -s "$unpacked/$document" "$site/$document" || fail "$web_zip_name: $document differs from the other zips'"
done
if grep -q -F "\"version\": \"$version\"" "$site/modules/Module/descriptor.json" &&
   [ -z "$(grep -r -l -a -F -e "$scratch" -e "$root" "$site")" ]; then
  pass "$web_zip_name: the modules of version $version; no file names the build's directory"
else
  fail "$web_zip_name: the queue's descriptor is not of version $version, or a file names the build's directory"
fi
# The unpacked site as a user serves it, in headless Chromium: its renders
# through the page's engine and through the WAM equal `modhost run`'s.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
if SE_WEB_SITE="$site" SE_NATIVE_BUILD="$root/build/native" PYTHONDONTWRITEBYTECODE=1 \
    "$python" tests/web/test_render.py >"$scratch/web.log" 2>&1; then
  pass "$web_zip_name in Chromium: the renders equal modhost run's, through the page's engine and the WAM"
else
  cat "$scratch/web.log"
  fail "$web_zip_name in Chromium: a render differs from modhost run's, or did not run"
fi
# The kit's entries: the programs first and the documents last; between
# them the kit's CMake files, sources (the web adapter's with the WAM
# SDK's files, not npm's node_modules) and template alone, of which these
# must be there.
kit_entries() {
  local entries=" $* "
  local outside missing=()
  outside=$(printf '%s\n' "$@" | grep -v -E '^(bin/(native|linux32|win32)/|cmake/|se_sdk/|examples/modules/template/)' |
    tr '\n' ' ')
  # npm's install of the web packages stays out: the SDK's files that the
  # site serves are in se_sdk/web/sdk/.
  outside+=$(printf '%s\n' "$@" | grep -E '/node_modules/' | tr '\n' ' ')
  for entry in cmake/SeKitConfig.cmake cmake/SeKitConfigVersion.cmake cmake/SeKit.cmake cmake/SeModule.cmake \
      cmake/toolchain-linux64.cmake cmake/toolchain-linux32.cmake cmake/toolchain-mingw32.cmake cmake/wine-run.sh \
      se_sdk/se_protocol.h se_sdk/SEModule_base.cpp se_sdk/lv2/CMakeLists.txt se_sdk/lv2/PortLayout.h \
      cmake/toolchain-wasm32.cmake se_sdk/web/se_web.h se_sdk/web/bundle/describe.mjs \
      se_sdk/web/page/index.html se_sdk/web/sdk/package.json se_sdk/web/sdk/src/WamNode.js \
      examples/modules/template/CMakeLists.txt examples/modules/template/Gain.cpp; do
    [[ $entries == *" $entry "* ]] || missing+=("$entry")
  done
  if [[ $entries == " bin/native/modhost bin/native/se_lv2_bundle bin/linux32/modhost bin/win32/modhost.exe "* ]] &&
     [[ $entries == *" kit.html modhost.html LICENSE CHANGELOG.md contents.sha256 " ]] &&
     [ "$outside" = "kit.html modhost.html LICENSE CHANGELOG.md contents.sha256 " ] && [ ${#missing[@]} -eq 0 ]; then
    pass "$kit_zip_name: $# entries, the programs, the kit's package, sources and template, the documents"
  else
    fail "$kit_zip_name: entries [$*]; beyond the kit's: [$outside]; missing: [${missing[*]}]"
  fi
}
# DOS times count in steps of two seconds; zipinfo writes the day of the
# month without a leading zero.
commit_times=()
# As zipinfo writes them: the day of the month without a leading zero.
for second in $((epoch - 1)) "$epoch" $((epoch + 1)); do
  commit_times+=("$(TZ=UTC date -d "@$second" '+%Y %b %-d %H:%M:%S')")
done
for expected in "$zip_name:Module.dll manual.html LICENSE CHANGELOG.md contents.sha256 " \
    "$lv2_zip_name:zr-rukel.lv2/manifest.ttl zr-rukel.lv2/Module.ttl zr-rukel.lv2/presets.ttl zr-rukel.lv2/Module.so manual.html LICENSE CHANGELOG.md contents.sha256 " \
    "$kit_zip_name:" "$web_zip_name:"; do
  name=${expected%%:*}
  entries=$(zipinfo -1 "$unpacked/$name" | tr '\n' ' ')
  if [ "$name" = "$web_zip_name" ]; then
    :  # its entries are checked above
  elif [ "$name" = "$kit_zip_name" ]; then
    kit_entries $entries
  elif [ "$entries" = "${expected#*:}" ]; then
    pass "$name: entries $entries"
  else
    fail "$name: entries are [$entries], expected [${expected#*:}]"
  fi
  details=$(TZ=UTC zipinfo -v "$unpacked/$name")
  times=$(sed -n 's/^ *file last modified on (DOS date\/time): *//p' <<<"$details" | sort -u)
  extra=$(sed -n 's/^ *length of extra field: *//p' <<<"$details" | sort -u)
  if [ "$(wc -l <<<"$times")" -eq 1 ] && printf '%s\n' "${commit_times[@]}" | grep -qxF "$times"; then
    pass "$name: every entry has the commit's time, $times UTC"
  else
    fail "$name: entry times [$times], expected the commit's, ${commit_times[1]} UTC"
  fi
  if [ "$extra" = "0 bytes" ]; then
    pass "$name: no extra fields"
  else
    fail "$name: extra fields of [$extra]"
  fi
done

# The release's library, checked as the tested build's is, and more.
dll="$unpacked/Module.dll"
for check in export_name exports imports description version timestamp stripped no_paths; do
  if output=$(cmake -DCHECK=$check -DLIBRARY="$dll" \
      -DOBJDUMP=i686-w64-mingw32-objdump -DNM=i686-w64-mingw32-nm \
      -DVERSION="$version" "-DTIMESTAMPS=0;$epoch" \
      "-DFORBIDDEN=$scratch;$root" \
      -P tests/image/CheckLibraryImage.cmake 2>&1); then
    pass "Module.dll: $check"
  else
    fail "Module.dll: $check: $output"
  fi
done
for file in manual.html LICENSE CHANGELOG.md zr-rukel.lv2/manifest.ttl zr-rukel.lv2/Module.ttl zr-rukel.lv2/presets.ttl; do
  if grep -q -F -e "$scratch" -e "$root" "$unpacked/$file"; then
    fail "$file names the build's directory"
  fi
done
mkdir "$scratch/kit"
(cd "$scratch/kit" && unzip -q "$unpacked/$kit_zip_name")
named=$(grep -r -l -a -F -e "$scratch" -e "$root" "$scratch/kit" | tr '\n' ' ')
if [ -z "$named" ]; then
  pass "$kit_zip_name: no file names the build's directory, its programs neither"
else
  fail "$kit_zip_name: files name the build's directory: $named"
fi
# The two documents: nothing loaded from outside, the version stated, and
# links to one another's HTML, none to a document the zip does not carry.
for document in kit modhost; do
  html="$scratch/kit/$document.html"
  if ! grep -q -E 'src="[^d]' "$html" && grep -q -F "Version $version" "$html" &&
     ! grep -q -E 'href="[^"#:]*\.md[#"]' "$html"; then
    pass "$document.html: no outside reference, no link to a document not carried, version $version"
  else
    fail "$document.html refers to files outside it, links a .md document or does not state version $version"
  fi
done
if grep -q -F 'href="modhost.html' "$scratch/kit/kit.html"; then
  pass "kit.html links modhost.html"
else
  fail "kit.html does not link modhost.html"
fi
# What the kit's programs need of an author's machine: the C and C++
# runtimes, natively libsndfile too for modhost's WAV files; on Windows the
# system DLLs alone.
for expected in "bin/native/modhost:ld-linux-x86-64.so.2 libc.so.6 libgcc_s.so.1 libm.so.6 libsndfile.so.1 libstdc++.so.6 " \
    "bin/native/se_lv2_bundle:ld-linux-x86-64.so.2 libc.so.6 libgcc_s.so.1 libstdc++.so.6 " \
    "bin/linux32/modhost:ld-linux.so.2 libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 " \
    "bin/win32/modhost.exe:KERNEL32.dll msvcrt.dll "; do
  program=${expected%%:*}
  if [[ $program == *.exe ]]; then
    needed=$(i686-w64-mingw32-objdump -p "$scratch/kit/$program" | sed -n 's/^\s*DLL Name: *//p')
  else
    needed=$(objdump -p "$scratch/kit/$program" | sed -n 's/^ *NEEDED *//p')
  fi
  needed=$(LC_ALL=C sort <<<"$needed" | tr '\n' ' ')
  if [ "$needed" = "${expected#*:}" ]; then
    pass "$program: needs $needed"
  else
    fail "$program needs [$needed], expected [${expected#*:}]"
  fi
done
if grep -q 'src="data:image/png;base64,' "$unpacked/manual.html" && ! grep -q -E 'src="[^d]' "$unpacked/manual.html" &&
   grep -q -F "Version $version" "$unpacked/manual.html"; then
  pass "manual.html: the pictures inside, no outside reference, version $version"
else
  fail "manual.html does not embed its pictures or state version $version"
fi

# The release's compile flags are the tested build's, target by target,
# once -g and the prefix maps are set aside.
release_build="${clones[0]}/build/release/source/build/release-win32"
codegen_flags() {
  sed -n 's/^\(C\|CXX\)_FLAGS = //p' "$1" | tr ' ' '\n' | grep -v -E '^(-g|-f(file|macro|debug)-prefix-map=.*)$' | tr '\n' ' '
}
compared=0
differing=()
while IFS= read -r flags_file; do
  relative=${flags_file#"$release_build/"}
  [ -f "build/win32/$relative" ] || continue
  compared=$((compared + 1))
  if [ "$(codegen_flags "$flags_file")" != "$(codegen_flags "build/win32/$relative")" ]; then
    differing+=("$relative")
  fi
done < <(find "$release_build" -name flags.make | sort)
module_flags="$release_build/module/CMakeFiles/module_core.dir/flags.make"
if [ "$compared" -eq 0 ] || [ ! -f "$module_flags" ]; then
  fail "no compile flags of the release build to compare"
elif [ ${#differing[@]} -ne 0 ]; then
  for relative in "${differing[@]}"; do
    echo "  release: $(codegen_flags "$release_build/$relative")"
    echo "  tested:  $(codegen_flags "build/win32/$relative")"
  done
  fail "compile flags differ from the tested build's in: ${differing[*]}"
else
  pass "compile flags as the tested build's in $compared targets: $(codegen_flags "$module_flags" | grep -o -E -- '-O[0-9s]? |-m[a-z0-9=]+ ' | tr -s '\n ' ' ')"
fi

# The tested build's host-side tests on the release's library, from the
# tested build's directory, by a relative path: under wine, an argument
# that starts with a slash reads as an option.
wine_prefix="$root/build/win32/wine"
relative_dll=$(realpath --relative-to=build/win32 "$dll")
if (cd build/win32 && SE_MODULE_UNDER_TEST="$relative_dll" "$root/cmake/wine-run.sh" "$wine_prefix" \
      ./protocol_tests.exe --gtest_brief=1) >"$scratch/protocol.log" 2>&1; then
  pass "protocol tests on the release's Module.dll: $(grep -E '^\[  PASSED  \]' "$scratch/protocol.log" | tr -d '\r')"
else
  cat "$scratch/protocol.log"
  fail "protocol tests on the release's Module.dll"
fi
if (cd build/win32 && "$root/cmake/wine-run.sh" "$wine_prefix" ./modhost.exe check "$relative_dll") \
    >"$scratch/check.log" 2>&1; then
  pass "modhost check on the release's Module.dll: $(tr -d '\r' <"$scratch/check.log" | tail -1)"
else
  cat "$scratch/check.log"
  fail "modhost check on the release's Module.dll"
fi

# The release's LV2 bundle: its library as a host loads it, and the plug-in
# in lilv's hosts.
plugin="$unpacked/zr-rukel.lv2/Module.so"
needed=$(objdump -p "$plugin" | sed -n 's/^ *NEEDED *//p' | sort | tr '\n' ' ')
exported=$(objdump -T "$plugin" | awk '$2 == "g" && $4 != "*UND*" {print $NF}' | sort | tr '\n' ' ')
if [ "$needed" = "libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 " ]; then
  pass "Module.so: needs $needed"
else
  fail "Module.so needs [$needed], expected the C and C++ runtimes alone"
fi
if [ "$exported" = "lv2_descriptor " ]; then
  pass "Module.so: exports $exported"
else
  fail "Module.so exports [$exported], expected lv2_descriptor alone"
fi
if [ -z "$(objdump -h "$plugin" | grep -E ' \.(symtab|debug_[a-z]+) ')" ] && ! grep -q -a -F -e "$scratch" -e "$root" "$plugin"; then
  pass "Module.so: stripped, no build directory in its bytes"
else
  fail "Module.so is not stripped or names a build directory"
fi
uri=$(bundle_plugin_uri "$unpacked/zr-rukel.lv2")
mkdir "$scratch/lv2"
ln -s "$unpacked/zr-rukel.lv2" "$scratch/lv2/"
if LV2_PATH="$scratch/lv2" lv2info "$uri" >"$scratch/lv2info.log" 2>&1 && grep -q "Queue Length" "$scratch/lv2info.log"; then
  pass "lv2info finds $uri in the unpacked bundle"
else
  cat "$scratch/lv2info.log"
  fail "lv2info does not find $uri in the unpacked bundle"
fi
mkdir "$scratch/lv2apply"
if (cd "$scratch/lv2apply" && LV2_PATH="$scratch/lv2" lv2apply -i "$root/$lv2apply_run/in.wav" -o out.wav \
      -c queue_length 4 "$uri") >"$scratch/lv2apply.log" 2>&1 &&
   build/native/wav_tool raw "$scratch/lv2apply/out.wav" 1 "$scratch/lv2apply/out.f32" &&
   cmp -s "$scratch/lv2apply/out.f32" "$lv2apply_run/lv2apply.f32"; then
  pass "lv2apply with the release's plug-in: the tested build's output, $(($(stat -c %s "$lv2apply_run/lv2apply.f32") / 4)) samples"
else
  cat "$scratch/lv2apply.log"
  fail "lv2apply with the release's plug-in differs from the tested build's output"
fi

# A module author's first builds, from the kit's zip alone: the kit test
# runs as a copy in a folder of its own, outside the tree, while the
# clones that made the zip are moved away; the author's builds may name
# neither them nor the tree.
author=$(mktemp -d)
trap 'rm -rf "$scratch" "$author"' EXIT
cp tests/release/kit_test.sh "$first/$kit_zip_name" "$author/"
for clone in "${clones[@]}"; do
  mv "$clone" "$clone.away"
done
start=$SECONDS
if (cd "$author" && bash ./kit_test.sh "$author/$kit_zip_name" "$author/work" "$version" "$root" "$scratch"); then
  pass "a module author's builds from $kit_zip_name alone, native, linux32 and win32: $((SECONDS - start)) s"
else
  fail "a module author's builds from $kit_zip_name"
fi
for clone in "${clones[@]}"; do
  mv "$clone.away" "$clone"
done

if [ "$failures" -ne 0 ]; then
  echo "release test: $failures failed"
  exit 1
fi
echo "release test: all passed"
