#!/usr/bin/env bash
# Draws the pictures of docs/manual.md again: builds the native module and
# modhost, runs each example scenario the manual shows in a fresh directory
# under build/manual/, and copies its plot to docs/manual/<scenario>.png.
# Last, it builds the queue's LV2 bundle and takes a picture of
# jalv.gtk3's window with the plug-in, docs/manual/jalv.png, and, from the
# wasm preset's site, one of the web page in headless Chromium,
# docs/manual/web.png. Needs gnuplot, jackd, jalv, xvfb-run, ImageMagick's
# import, chromium and chromedriver on PATH, and Debian's python3-selenium
# (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

figures=(trigger delay sample-and-hold resize clear)
# Pictures of a host's window with the plug-in, drawn below.
screenshots=(jalv web)

cmake --preset native >/dev/null
cmake --build --preset native --target Module modhost Module_lv2_bundle -j "$(nproc)" >/dev/null

mkdir -p docs/manual build/manual
for name in "${figures[@]}"; do
  out="build/manual/${name}"
  rm -rf "${out}"
  build/native/modhost run build/native/Module.so "examples/${name}.toml" -o "${out}" >"${out}.txt"
  if [[ ! -f "${out}/plot.png" ]]; then
    cat "${out}.txt"
    echo "no plot for examples/${name}.toml" >&2
    exit 1
  fi
  cp "${out}/plot.png" "docs/manual/${name}.png"
  echo "docs/manual/${name}.png  from examples/${name}.toml  (summary: ${out}.txt)"
done

# jalv.gtk3 with the queue, as it opens: its own HOME, LV2_PATH and working
# directory, on a virtual display and a JACK server with the dummy driver,
# both of this run alone. The working directory holds a data file of the
# default name and length (two empty slots), which jalv's file chooser
# shows; it shows none for a file that is not there yet.
shot="$PWD/build/manual/jalv"
rm -rf "${shot}"
mkdir -p "${shot}/home" "${shot}/lv2" "${shot}/run"
ln -s "$PWD/build/native/Module.lv2" "${shot}/lv2/"
printf '0, 0.000000, 0.000000\r\n' >"${shot}/run/RukelData.txt"
cat >"${shot}/take.sh" <<'EOF'
set -euo pipefail
shot=$1
export HOME="$shot/home" LV2_PATH="$shot/lv2"
export JACK_DEFAULT_SERVER="zr-rukel-manual-$$" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$shot/jackd.log" 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null; wait "$jackd_pid" 2>/dev/null || true' EXIT
jack_wait -w -t 10 >/dev/null
(cd "$shot/run" && exec jalv.gtk3 -n zr-rukel "urn:se-kit:vextrom%20ZRRukel") >"$shot/jalv.log" 2>&1 &
jalv_pid=$!
sleep 4
# The window by its title, the plug-in's name, without metadata (no dates).
import -window "ZR Rukel" -strip "$shot/jalv.png"
kill "$jalv_pid"
wait "$jalv_pid" || true
EOF
xvfb-run -a -s "-screen 0 1024x768x24" bash "${shot}/take.sh" "${shot}"
cp "${shot}/jalv.png" "docs/manual/${screenshots[0]}.png"
echo "docs/manual/${screenshots[0]}.png  jalv.gtk3 with the queue's LV2 plug-in  (log: ${shot}/jalv.log)"

# The web page with the queue, a ramp on Input and a clock on Next, a few
# seconds after Start sound (scripts/web_figure.py).
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$(nproc)" >/dev/null
SE_WEB_SITE="$PWD/build/wasm/site" /usr/bin/python3 scripts/web_figure.py "docs/manual/${screenshots[1]}.png"
echo "docs/manual/${screenshots[1]}.png  the web page with the queue  (site: build/wasm/site)"
