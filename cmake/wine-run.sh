#!/bin/sh
# Runs a Windows program under wine; the win32 preset's emulator for ctest.
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# PREFIX is a wine prefix private to the build tree; a relative one is taken
# from the working directory (wine wants it absolute). The first caller boots
# it, under a lock, while callers started in parallel wait for it, so that no
# test sees a half-made prefix and wine's first-start chatter never reaches
# a test's output. There is no display: a window cannot open, so a message
# box fails at once instead of waiting for a click.
set -eu

prefix=$1
shift
case $prefix in
    /*) ;;
    *) prefix="$PWD/$prefix" ;;
esac

export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: their install prompts would wait for an answer.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

booted="$prefix/.booted"
if [ ! -f "$booted" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$booted" ]; then
            if ! wineboot --init >"$prefix.boot.log" 2>&1 || ! wineserver --wait; then
                echo "wine-run.sh: could not set up the wine prefix $prefix; see $prefix.boot.log" >&2
                exit 1
            fi
            touch "$booted"
        fi
    ) 9>"$prefix.lock"
fi

# One wine server for the prefix, kept for a minute after its last program
# ends (wineserver -p60; a no-op when the server is already running). A
# server that shuts down when its last program ends can leave a program that
# starts at that very moment waiting for a server that is gone, until the
# test times out; test suites start and end programs all the time.
wineserver -p60 2>/dev/null || true

# wine 8 can crash in its own teardown: when a process ends while one of its
# threads is still starting (GoogleTest starts one on Windows), wine itself
# dies of SIGSEGV after the program has finished. A fault of the program is
# not reported that way (it ends with a Windows exception code), so such a
# run is wine's failure and is repeated, twice at most.
run_wine() {
    attempt=1
    while :; do
        status=0
        wine "$@" || status=$?
        if [ "$status" -ne 139 ] || [ "$attempt" -ge 3 ]; then
            return "$status"
        fi
        echo "wine-run.sh: wine crashed (SIGSEGV) running $1; running it again" >&2
        attempt=$((attempt + 1))
    done
}

# The first program on a new server starts wine's own processes
# (services.exe, winedevice.exe, plugplay.exe); they take that program's
# standard error with them and hold it until the server ends, a minute after
# the last program. Whoever reads a program's streams to their end (ctest, a
# test's pipe) would wait for that minute. So a program of no interest
# starts them first, with its standard error on $prefix.warm, on which it
# holds an exclusive lock: the lock lives as long as wine's processes hold
# that file, that is as long as the server. A caller that can take the lock
# finds a cold server and warms it; the others find it held and go on.
# Callers decide one at a time, under $prefix.lock, so that none starts its
# program while another is still warming the server; on a warm server that
# costs two calls of flock. The warming program does not get the descriptor
# of $prefix.lock, or wine's processes would hold that lock too.
(
    flock 9
    exec 8>>"$prefix.warm"
    if flock -n -x 8; then
        wine cmd.exe /c exit </dev/null >/dev/null 2>&8 9>&- || true
    fi
) 9>"$prefix.lock"

# ctest's test discovery splits the listing at "\n"; a Windows program writes
# "\r\n" to a text-mode stream, so the listing's carriage returns go.
for argument in "$@"; do
    if [ "$argument" = "--gtest_list_tests" ]; then
        if listing=$(run_wine "$@"); then status=0; else status=$?; fi
        printf '%s\n' "$listing" | tr -d '\r'
        exit "$status"
    fi
done

run_wine "$@"
