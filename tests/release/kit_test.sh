#!/usr/bin/env bash
# The kit's zip as a new module author takes it up, from the zip alone:
# - unpacked into a folder of its own, its files pass
#   `sha256sum -c contents.sha256`, and modhost for each target is there,
#   executable;
# - the template, copied out of it and renamed as docs/kit.md does, finds
#   the kit with find_package(SeKit CONFIG) through CMAKE_PREFIX_PATH and
#   builds with the kit's toolchain for native, linux32 and win32, warnings
#   as errors; its ctest runs `modhost check` on its library with the kit's
#   modhost for the target (se_add_modhost_check, no path given) and passes;
# - natively the build makes Echo's LV2 bundle with the kit's prebuilt
#   bundle tool, and lilv finds the plug-in in it;
# - with the kit's wasm toolchain the build makes the web site without
#   npm: the kit's page and WAM SDK files, and the author's module alone in
#   modules/modules.json, whose module.wasm, run under node, gives
#   Output = Input x Level, a Level change within the block at its frame;
# - SeKitConfigVersion.cmake takes the kit's version, for a 32-bit project
#   too, and refuses the next major version;
# - nothing of the author's builds names a folder of FORBIDDEN (the
#   repository, the clones that made the zip).
# tests/release/release_test.sh runs a copy of this script outside the
# tree, with the clones that made the zip moved away, so that a build that
# reaches beyond the zip fails.
#   kit_test.sh ZIP WORK VERSION [FORBIDDEN...]
set -uo pipefail

zip_file=$1
work=$2
version=$3
shift 3
forbidden=("$@")

failures=0
fail() {
  echo "kit test: FAIL: $*"
  failures=$((failures + 1))
}
pass() {
  echo "kit test: ok: $*"
}

mkdir -p "$work"
cd "$work" || exit 1
kit=$PWD/se-kit
if ! unzip -q "$zip_file" -d "$kit"; then
  echo "kit test: cannot unzip $zip_file" >&2
  exit 1
fi
if (cd "$kit" && sha256sum --quiet -c contents.sha256); then
  pass "sha256sum -c contents.sha256 after unzip: $(wc -l <"$kit/contents.sha256") files"
else
  fail "the unpacked kit's files do not match contents.sha256"
fi
for program in bin/native/modhost bin/linux32/modhost bin/win32/modhost.exe cmake/wine-run.sh; do
  [ -x "$kit/$program" ] || fail "$program is not in the kit, or not executable"
done

# The template as the guide copies it.
cp -r "$kit/examples/modules/template" echo
(cd echo && mv Gain.cpp Echo.cpp && sed -i 's/Gain/Echo/g; s/gain/echo/g' Echo.cpp CMakeLists.txt)

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-6}
for target in native:linux64 linux32:linux32 win32:mingw32; do
  build=build/${target%%:*}
  log="$work/${target%%:*}.log"
  if ! (cd echo &&
        cmake -S . -B "$build" -DCMAKE_PREFIX_PATH="$kit" \
          -DCMAKE_TOOLCHAIN_FILE="$kit/cmake/toolchain-${target#*:}.cmake" -DSE_WERROR=ON &&
        cmake --build "$build" -j "$jobs") >"$log" 2>&1; then
    cat "$log"
    fail "${target%%:*}: the template does not configure and build from the kit"
    continue
  fi
  modhost=$(sed -n 's/^SE_MODHOST:FILEPATH=//p' "echo/$build/CMakeCache.txt")
  case "$modhost" in
    "$kit"/bin/${target%%:*}/modhost*) ;;
    *) fail "${target%%:*}: se_add_modhost_check runs [$modhost], not the kit's modhost for the target" ;;
  esac
  if (cd echo && ctest --test-dir "$build" --no-tests=error -V) >"$log" 2>&1 &&
     tr -d '\r' <"$log" | grep -q -E 'Test +#[0-9]+: Echo\.modhost_check [.]+ +Passed' &&
     tr -d '\r' <"$log" | grep -q -E 'checks: [1-9][0-9]* passed, 0 failed'; then
    pass "${target%%:*}: Echo built from the kit, its modhost check passes: $(tr -d '\r' <"$log" | grep -o -E '[0-9]+ checks: [^(]*' | head -1)"
  else
    cat "$log"
    fail "${target%%:*}: the template's modhost check does not pass"
  fi
done

# Natively the module is an LV2 plug-in too, its Turtle written by the
# kit's prebuilt bundle tool.
bundle=echo/build/native/Echo.lv2
mkdir lv2
ln -s "$PWD/$bundle" lv2/
if LV2_PATH="$PWD/lv2" lv2info "urn:se-kit:se-kit%20template%20Echo" >"$work/lv2info.log" 2>&1 &&
   grep -q "Level" "$work/lv2info.log" && [ -f "$bundle/Echo.so" ]; then
  pass "native: lv2info finds Echo in $bundle/, made with the kit's bundle tool"
else
  cat "$work/lv2info.log"
  fail "native: no LV2 plug-in Echo in $bundle/"
fi

# The module for the browser: the site, build/wasm/site/, ready to serve.
site=echo/build/wasm/site
if ! (cd echo &&
      cmake -S . -B build/wasm -DCMAKE_PREFIX_PATH="$kit" \
        -DCMAKE_TOOLCHAIN_FILE="$kit/cmake/toolchain-wasm32.cmake" -DSE_WERROR=ON &&
      cmake --build build/wasm -j "$jobs") >"$work/wasm.log" 2>&1; then
  cat "$work/wasm.log"
  fail "wasm: the template does not configure and build from the kit"
fi
for file in index.html page.js engine/processor.js wam/SeWam.js sdk/src/WamNode.js \
            modules/Echo/module.wasm modules/Echo/descriptor.json modules/Echo/index.js; do
  [ -s "$site/$file" ] || fail "wasm: no $file in the site"
done
listed=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).map((m) => m.dir + "=" + m.name).join(" "))' \
  "$site/modules/modules.json" 2>&1)
[ "$listed" = "Echo=Echo" ] || fail "wasm: modules.json lists [$listed], not the author's Echo alone"
# The built module as the page's engine drives it: one block whose Level
# changes at frame 100; its description names it.
cat >"$work/gain.mjs" <<'EOF'
import { readFileSync } from 'node:fs';
const [wasm, name] = process.argv.slice(2);
const module = new WebAssembly.Module(readFileSync(wasm));
const imports = {};
for (const { module: from, name: field } of WebAssembly.Module.imports(module)) {
  imports[from] ??= {};
  imports[from][field] = field === 'se_web_fatal' ? () => { throw new Error('the fatal report'); } : () => 52;
}
const { exports: web } = new WebAssembly.Instance(module, imports);
const text = (pointer) => {
  const bytes = new Uint8Array(web.memory.buffer, pointer);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
};
const description = JSON.parse(text(web.se_web_describe()));
const pin = (pinName) => description.pins.find((p) => p.name === pinName).index;
const frames = 128;
const instance = web.se_web_create(48000, frames);
const input = new Float32Array(web.memory.buffer, web.se_web_samples(instance, pin('Input')), frames);
input.set(input.map((_, i) => (i - 64) / 64));
web.se_web_connect(instance, pin('Input'), 1, 0);
web.se_web_set_value(instance, pin('Level'), 0.5, 0);
web.se_web_set_value(instance, pin('Level'), -3, 100);
web.se_web_process(instance, frames);
const output = new Float32Array(web.memory.buffer, web.se_web_samples(instance, pin('Output')), frames);
const wrong = [...output].findIndex((value, i) => Math.abs(value - input[i] * (i < 100 ? 0.5 : -3)) > 1e-6);
console.log(`${description.name}: ` +
  (wrong < 0 ? 'Output = Input x Level' : `frame ${wrong}: ${output[wrong]} for ${input[wrong]}`));
process.exit(description.name === name && wrong < 0 ? 0 : 1);
EOF
if node "$work/gain.mjs" "$site/modules/Echo/module.wasm" Echo >"$work/node.log" 2>&1; then
  pass "wasm: the site holds Echo alone with the kit's page, and its wasm gives $(cat "$work/node.log")"
else
  cat "$work/node.log"
  fail "wasm: Echo's module.wasm under node: not Echo, or not Output = Input x Level"
fi

# The package's version, asked for by a 32-bit project: the kit's own, and
# not the next major one.
mkdir versioned
major=${version%%.*}
for request in "$version:0" "$((major + 1)).0:1"; do
  cat >versioned/CMakeLists.txt <<EOF
cmake_minimum_required(VERSION 3.25)
project(versioned LANGUAGES C CXX)
find_package(SeKit ${request%%:*} CONFIG REQUIRED)
EOF
  status=0
  cmake -S versioned -B "versioned/build-${request%%:*}" -DCMAKE_PREFIX_PATH="$kit" \
    -DCMAKE_TOOLCHAIN_FILE="$kit/cmake/toolchain-linux32.cmake" >"$work/versioned.log" 2>&1 || status=1
  if [ "$status" -eq "${request#*:}" ]; then
    pass "find_package(SeKit ${request%%:*}) $([ "$status" -eq 0 ] && echo finds || echo refuses) the kit $version"
  else
    cat "$work/versioned.log"
    fail "find_package(SeKit ${request%%:*}) with the kit $version: configure status $status"
  fi
done

# The author's builds stand on the zip alone.
for folder in "${forbidden[@]}"; do
  named=$(grep -r -l -F -e "$folder" echo versioned 2>/dev/null | head -3 | tr '\n' ' ')
  if [ -n "$named" ]; then
    fail "the author's builds name $folder: $named"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "kit test: $failures failed"
  exit 1
fi
echo "kit test: all passed"
