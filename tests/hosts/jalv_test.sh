#!/usr/bin/env bash
# The queue's LV2 bundle in jalv, a real-time host, on a JACK server with
# the dummy driver that this test starts and stops:
# - jalv loads the plug-in, and its console commands change Queue Length
#   (`set SYMBOL VALUE`) and File Name (`preset URI`: jalv's console sets
#   no parameter directly, so a preset bundle made here holds the path in
#   its state, as a saved session would);
# - the commands run against a data file written beforehand: length 3
#   first, then the file loaded, then length 4;
# - after some seconds of running, the end of its input quits jalv, which
#   must exit 0 within its time limit; the queue's close has then saved the
#   file, which holds the loaded values and the fourth, new slot;
# - the JACK server stops on SIGTERM, exits 0 and leaves no process behind.
# Everything runs in a private temporary directory (HOME, TMPDIR, the
# working directory) with a server name of its own.
#   tests/hosts/jalv_test.sh BUNDLE_DIR
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lv2_bundle.sh"

bundle=$(cd "${1:?usage: jalv_test.sh BUNDLE_DIR}" && pwd)
for tool in jackd jack_wait jalv sordi timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "jalv test: $tool is missing; run scripts/setup.sh as root" >&2
    exit 1
  fi
done

failures=0
fail() {
  echo "jalv test: FAIL: $*"
  failures=$((failures + 1))
}
pass() {
  echo "jalv test: ok: $*"
}

scratch=$(mktemp -d)
jackd_pid=
jalv_pid=
cleanup() {
  exec 3>&- 2>/dev/null
  for pid in $jalv_pid $jackd_pid; do
    kill -KILL "$pid" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/tmp" "$scratch/run" "$scratch/data" "$scratch/lv2"
# lilv reads every folder of LV2_PATH as bundles: one holds the plug-in's alone.
ln -s "$bundle" "$scratch/lv2/$(basename "$bundle")"
export HOME="$scratch/home" TMPDIR="$scratch/tmp"
export JACK_DEFAULT_SERVER="zr-rukel-test-$$"
export JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$scratch/lv2:${LV2_PATH:-/usr/lib/lv2}"

uri=$(bundle_plugin_uri "$bundle")
length_symbol=$(bundle_port_symbol "$bundle" "Queue Length")
file_name_uri=$(bundle_parameter_uri "$bundle" "File Name")
if [ -z "$uri" ] || [ -z "$length_symbol" ] || [ -z "$file_name_uri" ]; then
  echo "jalv test: $bundle names no plug-in, Queue Length port or File Name parameter" >&2
  exit 1
fi

# Ten times the values, as the data file keeps them: write index 1, slots
# 0.25, -1.5 and 2.0.
data="$scratch/data/queue.txt"
printf '1, 2.500000, -15.000000, 20.000000\r\n' >"$data"
expected=$'1, 2.500000, -15.000000, 20.000000, 0.000000\r'

preset_uri="urn:zr-rukel:test:file-name"
mkdir "$scratch/lv2/file-name.lv2"
cat >"$scratch/lv2/file-name.lv2/manifest.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<$preset_uri> a pset:Preset ;
  lv2:appliesTo <$uri> ;
  rdfs:seeAlso <preset.ttl> .
EOF
cat >"$scratch/lv2/file-name.lv2/preset.ttl" <<EOF
@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<$preset_uri> a pset:Preset ;
  lv2:appliesTo <$uri> ;
  rdfs:label "the test's data file" ;
  state:state [ <$file_name_uri> "$data"^^atom:Path ] .
EOF

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$scratch/jackd.log" 2>&1 &
jackd_pid=$!
if ! jack_wait -w -t 10 >/dev/null 2>&1; then
  cat "$scratch/jackd.log"
  echo "jalv test: the JACK server did not start" >&2
  exit 1
fi
pass "JACK server $JACK_DEFAULT_SERVER, dummy driver, 48000 Hz, 256 frames"

# Runs jalv, with ARGS before the plug-in's URI, on the commands of the
# array `commands`, one a second, and waits for it to quit at the end of its
# input; its output goes to $scratch/NAME.log.
#   run_jalv NAME [ARGS]...
run_jalv() {
  local name=$1 command status start
  shift
  rm -f "$scratch/commands"
  # jalv reads its commands from a pipe that stays open until the last one.
  mkfifo "$scratch/commands"
  (cd "$scratch/run" && exec timeout -s KILL 60 jalv -n zr-rukel -x "$@" "$uri") \
    <"$scratch/commands" >"$scratch/$name.log" 2>&1 &
  jalv_pid=$!
  exec 3>"$scratch/commands"
  sleep 2
  for command in "${commands[@]}"; do
    echo "$command" >&3
    sleep 1
  done
  sleep 2
  exec 3>&-
  start=$SECONDS
  wait "$jalv_pid"
  status=$?
  jalv_pid=
  if [ "$status" -eq 0 ]; then
    pass "jalv ($name) quit at the end of its commands with status 0, $((SECONDS - start)) s after it"
  else
    sed 's/^/    /' "$scratch/$name.log"
    fail "jalv ($name) ended with status $status (137: killed at its time limit)"
  fi
  if grep -q -E "^(> )*$length_symbol = 4\.0+$" "$scratch/$name.log"; then
    pass "jalv ($name) took the commands: $(grep -c -E "$length_symbol = " "$scratch/$name.log") values of $length_symbol shown"
  else
    sed 's/^/    /' "$scratch/$name.log"
    fail "jalv ($name) did not show $length_symbol = 4"
  fi
}

commands=("set $length_symbol 3" "presets" "preset $preset_uri" "set $length_symbol 4")
run_jalv preset

saved=$(cat "$data")
if [ "$saved" = "$expected" ]; then
  pass "the data file saved at the end: $(tr -d '\r' <"$data")"
else
  fail "the data file holds [$(od -c "$data" | head -5)], expected [${expected%$'\r'}\\r\\n]"
fi

# A saved state folder, as jalv saves one: the data file beside state.ttl,
# which names it relative to the folder, and Queue Length 3. `jalv -l`
# restores it: the queue loads the saved file and goes on in a file of
# jalv's own (state:makePath, in jalv's temporary folder), which its close
# writes with the loaded values and the fourth slot; the saved folder stays
# as it was saved.
state="$scratch/state"
mkdir "$state"
printf '1, 2.500000, -15.000000, 20.000000\r\n' >"$state/RukelData.txt"
cat >"$state/state.ttl" <<EOF
@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<> a pset:Preset ;
  lv2:appliesTo <$uri> ;
  lv2:port [ lv2:symbol "$length_symbol" ; pset:value 3.0 ] ;
  state:state [ <$file_name_uri> "RukelData.txt"^^atom:Path ] .
EOF
commands=("set $length_symbol 4")
# jalv makes its temporary folder as /tmp/jalv-XXXXXX, whatever TMPDIR
# says, and leaves it when it is not empty: the folders that are new after
# the run are looked into, and the one with the data file is removed.
before=$(ls -d /tmp/jalv-* 2>/dev/null)
run_jalv state-folder -l "$state"
went_on=
for folder in $(ls -d /tmp/jalv-* 2>/dev/null); do
  if ! grep -q -x -F "$folder" <<<"$before" && [ -f "$folder/RukelData.txt" ]; then
    went_on="$folder/RukelData.txt"
  fi
done
if [ "$(cat "$state/RukelData.txt")" = $'1, 2.500000, -15.000000, 20.000000\r' ]; then
  pass "the saved state folder's data file is as it was saved"
else
  fail "jalv's close changed the saved state folder's data file: $(tr -d '\r' <"$state/RukelData.txt")"
fi
if [ -n "$went_on" ] && [ "$(cat "$went_on")" = "$expected" ]; then
  pass "the queue went on from the saved file in jalv's own file: $(tr -d '\r' <"$went_on")"
else
  fail "no file of jalv's own holds the queue loaded from the saved state and grown to 4: [${went_on:-none}]"
fi
[ -n "$went_on" ] && rm -rf "$(dirname "$went_on")"

kill -TERM "$jackd_pid"
for _ in $(seq 50); do
  kill -0 "$jackd_pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$jackd_pid" 2>/dev/null; then
  fail "the JACK server still runs 10 s after SIGTERM"
else
  wait "$jackd_pid"
  status=$?
  jackd_pid=
  if [ "$status" -eq 0 ]; then
    pass "the JACK server stopped with status 0"
  else
    sed 's/^/    /' "$scratch/jackd.log"
    fail "the JACK server stopped with status $status"
  fi
fi
if pgrep -f -- "$JACK_DEFAULT_SERVER" >/dev/null; then
  fail "a process of the test's server is left: $(pgrep -a -f -- "$JACK_DEFAULT_SERVER")"
else
  pass "no process of the test's server left"
fi

if [ "$failures" -ne 0 ]; then
  echo "jalv test: $failures failed"
  exit 1
fi
echo "jalv test: all passed"
