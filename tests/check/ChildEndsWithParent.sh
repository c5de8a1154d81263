#!/bin/bash
# A child that modhost starts ends when modhost is killed: `run` and `check`
# on a module that never returns from a block, their parent killed with
# SIGKILL once the child hosts the module, and then no process of theirs
# may be left.
#   ChildEndsWithParent.sh MODHOST HANGING_MODULE SCENARIO [EMULATOR...]
# Runs in the build tree's top directory. Under wine the child is a process
# of its own, found by its command line, which names the copy of the module
# that this test makes in a directory of its own.
set -u

modhost=$1
module=$2
scenario=$3
shift 3
emulator=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/child-ends-with-parent.XXXXXX")
copy="$work/hangs-$(basename "$module")"
cp "$module" "$copy"
trap 'rm -rf "$work"' EXIT

# The processes of modhost whose command line names the copy: pid and
# parent pid, one per line.
modhost_processes() {
    local pid
    for pid in $(pgrep -f -- "$copy"); do
        case $(cat "/proc/$pid/comm" 2>/dev/null) in modhost*) ;; *) continue ;; esac
        echo "$pid $(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null)"
    done
}

failures=0
one_case() {
    local name=$1
    shift
    "${emulator[@]}" "$modhost" "$@" >"$work/$name.log" 2>&1 &
    local started=$!

    # Parent and child both there; the parent is the one whose parent is
    # not modhost (under wine the child's parent is not modhost either, but
    # its command line carries the child flag).
    local processes="" parent=""
    for _ in $(seq 1 600); do
        processes=$(modhost_processes)
        if [ "$(echo "$processes" | grep -c .)" -ge 2 ]; then break; fi
        sleep 0.1
    done
    local pids
    pids=$(echo "$processes" | awk '{print $1}')
    while read -r pid ppid; do
        [ -n "$pid" ] || continue
        if echo "$pids" | grep -qx "$ppid"; then continue; fi
        if tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- '--in-child'; then continue; fi
        parent=$pid
    done <<<"$processes"
    if [ "$(echo "$processes" | grep -c .)" -lt 2 ] || [ -z "$parent" ]; then
        echo "FAIL $name: no parent and child of modhost seen within 60 s:"
        echo "$processes"
        cat "$work/$name.log"
        failures=$((failures + 1))
        kill -9 $pids 2>/dev/null
        wait "$started" 2>/dev/null
        return
    fi

    kill -9 "$parent"
    local left=""
    for _ in $(seq 1 300); do
        left=$(modhost_processes)
        [ -z "$left" ] && break
        sleep 0.1
    done
    if [ -n "$left" ]; then
        echo "FAIL $name: 30 s after its parent was killed, modhost's child is still there:"
        echo "$left"
        failures=$((failures + 1))
        kill -9 $(echo "$left" | awk '{print $1}') 2>/dev/null
    else
        echo "ok $name: killed modhost $parent; with it ended" $(echo "$pids" | grep -vx "$parent")
    fi
    wait "$started" 2>/dev/null
}

one_case run run "$copy" "$scenario" -o "$work/run" --no-plot
one_case check check "$copy" --only processing-split-invariance
[ "$failures" -eq 0 ]
