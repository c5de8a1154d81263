#!/usr/bin/env bash
# The queue's LV2 bundle in Ardour 7 without a display: ardour7-lua runs
# ardour_session.lua, which makes a session on the None (Dummy) backend,
# plays WAV through the plug-in with the controls given (its first channel
# on the plug-in's mono track, its second on another track sent to the
# plug-in's sidechain as Next, as the manual says), and exports the master
# bus as a 32-bit float WAV; then saves the session,
# closes it, opens it again and exports again, and once more after a save
# under a new snapshot name. The left channel of the three exports must
# equal, bit for bit, the three thirds of EXPECTED, lv2apply's output of the
# WAV played three times over through one instance with the same controls:
# the queue goes on across each save and reopening as if the session had
# never closed. The right channel of each must be the WAV's first channel,
# played on a track of its own; but for one change that Ardour makes: the
# master bus sums what reaches it, and 0.0 + -0.0 is +0.0, so a sample of
# -0.0 comes out +0.0. The comparison makes that change to what is expected
# first and says how often it did. Ardour must report no trouble with the
# plug-in's state files. Everything runs in a private temporary directory
# (HOME, the session), and ardour7-lua within a time limit.
#   tests/hosts/ardour_test.sh BUNDLE_DIR WAV EXPECTED_WAV WAV_TOOL [NAME=VALUE]...
# NAME is a control's name, as Ardour shows it.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lv2_bundle.sh"

usage="usage: ardour_test.sh BUNDLE_DIR WAV EXPECTED_WAV WAV_TOOL [NAME=VALUE]..."
bundle=$(cd "${1:?$usage}" && pwd)
wav=$(realpath "${2:?$usage}")
expected_wav=$(realpath "${3:?$usage}")
wav_tool=$(realpath "${4:?$usage}")
shift 4
controls=("$@")
time_limit=${ARDOUR_TIME_LIMIT:-240}

for tool in sordi timeout od; do
  if ! command -v "$tool" >/dev/null; then
    echo "ardour test: $tool is missing; run scripts/setup.sh as root" >&2
    exit 1
  fi
done
if ! command -v ardour7-lua >/dev/null; then
  echo "ardour test: skipped: ardour7-lua (package ardour) is not installed; scripts/setup.sh installs it"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" TMPDIR="$scratch"
# lilv reads every folder of LV2_PATH as bundles: one holds the plug-in's alone.
mkdir "$scratch/lv2"
ln -s "$bundle" "$scratch/lv2/$(basename "$bundle")"
export LV2_PATH="$scratch/lv2:${LV2_PATH:-/usr/lib/lv2}"
# Ardour finds export formats and presets in the user's configuration.
mkdir -p "$HOME/.config/ardour7/export"
cp "$here/float-wav.format" "$here/float-wav.preset" "$HOME/.config/ardour7/export/"
preset_id=$(sed -n 's/^<ExportPreset id="\([^"]*\)".*/\1/p' "$here/float-wav.preset")
uri=$(bundle_plugin_uri "$bundle")

# Each channel as its sample words in hexadecimal, one a line; with the
# master bus's sum, every -0.0 becomes +0.0.
words() {
  "$wav_tool" raw "$1" "$2" "$scratch/channel.f32" && od -An -v -tx4 -w4 "$scratch/channel.f32" | tr -d ' '
}
summed() {
  sed 's/^80000000$/00000000/' "$1"
}
if ! words "$expected_wav" 1 >"$scratch/expected" || ! words "$wav" 1 >"$scratch/input"; then
  echo "ardour test: the WAV files cannot be read" >&2
  exit 1
fi

# Runs the session once; 0 when the exports are as expected, 1 when not,
# 2 when ardour7-lua died of a signal of its own (not the time limit's).
attempt() {
  local start=$SECONDS status
  rm -rf "$scratch/session" "$scratch/export"
  mkdir -p "$scratch/export/1" "$scratch/export/2" "$scratch/export/3"
  (cd "$scratch" && timeout -s KILL "$time_limit" ardour7-lua "$here/ardour_session.lua" \
     "$scratch/session" "$wav" "$uri" "$preset_id" "$scratch/export" "${controls[@]}" </dev/null) \
    >"$scratch/ardour.log" 2>&1
  status=$?
  grep '^ardour session: ' "$scratch/ardour.log"
  if [ "$status" -ne 0 ]; then
    echo "ardour test: ardour7-lua's whole output:"
    sed 's/^/    /' "$scratch/ardour.log"
    if [ "$status" -eq 137 ]; then
      echo "ardour test: FAIL: ardour7-lua did not end within $time_limit s"
    elif [ "$status" -gt 128 ]; then
      echo "ardour test: ardour7-lua died of signal $((status - 128))"
      return 2
    else
      echo "ardour test: FAIL: ardour7-lua ended with status $status"
    fi
    return 1
  fi
  echo "ardour test: ardour7-lua made the session and the exports in $((SECONDS - start)) s"
  local played=0 plugin=0 state=0 number frames
  frames=$(wc -l <"$scratch/input")
  if grep -E 'Error copying state file|lilv_get_latest_copy\(\): error' "$scratch/ardour.log"; then
    echo "ardour test: FAIL: Ardour could not copy the plug-in's state files"
    state=1
  fi
  for number in 1 2 3; do
    local exported=("$scratch/export/$number"/*.wav) what="export $number (${when[$number]})"
    if [ ${#exported[@]} -ne 1 ] || [ ! -f "${exported[0]}" ] ||
       ! words "${exported[0]}" 1 >"$scratch/left" || ! words "${exported[0]}" 2 >"$scratch/right"; then
      echo "ardour test: FAIL: expected one WAV of $what; $scratch/export/$number holds: $(ls "$scratch/export/$number" 2>&1)"
      return 1
    fi
    tail -n +$(((number - 1) * frames + 1)) "$scratch/expected" | head -n "$frames" >"$scratch/third"
    if cmp -s "$scratch/right" <(summed "$scratch/input"); then
      echo "ardour test: ok: the right channel of $what is the WAV's first channel, as the plug-in got it"
    else
      echo "ardour test: FAIL: the right channel of $what is not the WAV's first channel"
      played=1
    fi
    if cmp -s "$scratch/left" <(summed "$scratch/third"); then
      echo "ardour test: ok: the left channel of $what is third $number of lv2apply's output," \
        "$(wc -l <"$scratch/left") frames; $(grep -c -x 80000000 "$scratch/third") of them -0.0 there," \
        "+0.0 after the master bus's sum"
    else
      echo "ardour test: FAIL: the left channel of $what ($(wc -l <"$scratch/left") frames) differs from" \
        "third $number of lv2apply's output ($(wc -l <"$scratch/third") frames); the first differences," \
        "frame: export | lv2apply"
      diff "$scratch/left" <(summed "$scratch/third") | head -12 | sed 's/^/    /'
      plugin=1
    fi
  done
  return $((played | plugin | state))
}
when=([1]="the first" [2]="after the session was saved, closed and opened" [3]="after a save as a new snapshot and its opening")

# Ardour 7.3 was seen to crash now and then (a segmentation fault or
# "pure virtual method called") while it loads or closes a session, in
# runs with and without the plug-in. Such a run is told and made again, at
# most three times; a run that ends with a wrong export fails at once.
for try in 1 2 3; do
  attempt
  result=$?
  [ "$result" -ne 2 ] && break
  echo "ardour test: attempt $try of 3 ended in a crash of Ardour's"
done
if [ "$result" -eq 0 ]; then
  echo "ardour test: all passed"
else
  [ "$result" -eq 2 ] && echo "ardour test: FAIL: Ardour crashed in all three attempts"
  exit 1
fi
