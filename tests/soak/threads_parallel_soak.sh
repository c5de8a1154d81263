#!/bin/bash
# Runs `modhost check MODULE --only threads-parallel` many times, several at
# once, and counts the runs that did not end within a time limit (hangs) and
# the runs that ended but did not pass. Too long for every CI run; run it by
# hand after a change to modhost's threads or its child processes:
#   tests/soak/threads_parallel_soak.sh [options] [BUILD_DIR]
# BUILD_DIR: a build tree of the win32 preset (default build/win32) or of a
# Linux preset (eg build/linux32). Under wine, every run goes through
# cmake/wine-run.sh with the build tree's own prefix.
#   -n RUNS      runs in all (default 1000)
#   -j PARALLEL  runs at once (default 10)
#   -t SECONDS   the time a run may take before it counts as a hang (default 120)
#   -m MODULES   the module libraries, relative to BUILD_DIR, taken in turn
#                (default: "Module.dll|.so test_fixtures/faulty_none.dll|.so")
#   -k           keep a hung run's processes (stop them at the end of the
#                time limit but leave them), to look at them
# Exit status: 0 when every run passed, 1 otherwise.
set -u

runs=1000
parallel=10
limit=120
modules=""
keep=0
while getopts "n:j:t:m:k" option; do
    case $option in
        n) runs=$OPTARG ;;
        j) parallel=$OPTARG ;;
        t) limit=$OPTARG ;;
        m) modules=$OPTARG ;;
        k) keep=1 ;;
        *) sed -n '2,17p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$source_dir/build/win32}" && pwd) || exit 2

if [ -f "$build/modhost.exe" ]; then
    runner=("$source_dir/cmake/wine-run.sh" "$build/wine" "$build/modhost.exe")
    suffix=dll
elif [ -f "$build/modhost" ]; then
    runner=("$build/modhost")
    suffix=so
else
    echo "threads_parallel_soak.sh: no modhost in $build" >&2
    exit 2
fi
[ -n "$modules" ] || modules="Module.$suffix test_fixtures/faulty_none.$suffix"
read -r -a module_list <<<"$modules"

log_dir=$(mktemp -d "${TMPDIR:-/tmp}/threads-parallel-soak.XXXXXX")
echo "$runs runs of threads-parallel, $parallel at once, $limit s each at most, in $build"
echo "modules: ${module_list[*]}; logs of the runs that did not pass: $log_dir"

# One run: its status is the check's, or 124 when it ran out of time.
# Without -k a hung run is killed (SIGKILL after a grace of 10 s).
run_one() {
    local index=$1
    local module=${module_list[$((index % ${#module_list[@]}))]}
    local log="$log_dir/run-$index.log"
    local status=0
    if [ "$keep" -eq 1 ]; then
        (cd "$build" && timeout "$limit" "${runner[@]}" check "$module" --only threads-parallel) >"$log" 2>&1 || status=$?
    else
        (cd "$build" && timeout -k 10 "$limit" "${runner[@]}" check "$module" --only threads-parallel) >"$log" 2>&1 || status=$?
    fi
    if [ "$status" -eq 0 ]; then
        rm -f "$log"
        echo "pass"
    elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "hang $index $module"
    else
        echo "fail $index $module (status $status)"
    fi
}
start=$(date +%s)
results="$log_dir/results"
: >"$results"
running=0
for ((i = 0; i < runs; ++i)); do
    run_one "$i" >>"$results" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait
seconds=$(($(date +%s) - start))

passed=$(grep -c '^pass' "$results")
hung=$(grep -c '^hang' "$results")
failed=$(grep -c '^fail' "$results")
grep -v '^pass' "$results" | sort -k2 -n
echo "$runs runs in $seconds s: $passed passed, $hung hung, $failed failed"
[ "$passed" -eq "$runs" ]
