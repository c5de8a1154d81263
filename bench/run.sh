#!/usr/bin/env bash
# Builds the benchmark suite for the native and win32 targets and runs it on
# both, win32 under wine. Each run ends with its table of goals; the exit
# status is 1 when a run misses a goal.
#   bench/run.sh [BUILD_PREFIX [BENCHMARK_FLAGS...]]
# The build trees are BUILD_PREFIX-native and BUILD_PREFIX-win32 (default
# build/bench-native and build/bench-win32, relative to the project).
# BENCHMARK_FLAGS go to both runs, e.g. --benchmark_filter=block/.
set -euo pipefail

cd "$(dirname "$0")/.."
prefix=${1:-build/bench}
if [ $# -gt 0 ]; then shift; fi
# The wine prefix is named by its full path, which a relative BUILD_PREFIX
# is not.
case "$prefix" in
    /*) ;;
    *) prefix="$PWD/$prefix" ;;
esac

status=0
for preset in native win32; do
    tree="$prefix-$preset"
    mkdir -p "$tree"
    log="$tree/module_bench.build.log"
    if ! { cmake --preset "$preset" -B "$tree" &&
           cmake --build "$tree" --target module_bench -j "$(nproc)"; } >"$log" 2>&1; then
        cat "$log" >&2
        echo "run.sh: the $preset build failed" >&2
        exit 2
    fi
    echo "== $preset"
    if [ "$preset" = win32 ]; then
        # A Windows program ends its lines with CR LF.
        cmake/wine-run.sh "$tree/wine" "$tree/module_bench.exe" "$@" | tr -d '\r' ||
            status=1
    else
        "$tree/module_bench" "$@" || status=1
    fi
done
exit "$status"
