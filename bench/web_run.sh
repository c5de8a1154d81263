#!/usr/bin/env bash
# The queue compiled to WebAssembly, in headless Chromium, against the native
# module library, in one run on this machine: builds the native benchmark
# suite and the wasm site, runs the library's block entry benchmarks
# (library/<frames>_frames/<pattern>/block_entry) and the page bench/web/
# over the site's modules/Module/module.wasm, and prints a table of both
# with the goal, wasm / native at most 1.5 at 128 and at 1024 frames, and
# whether Output has the same bits on both sides. The exit status is 1 when
# the goal is missed or Output differs, 2 when something could not be built
# or run.
#   bench/web_run.sh [BUILD_PREFIX [DRIVER_FLAGS...]]
# The build trees are BUILD_PREFIX-native and BUILD_PREFIX-wasm (default
# build/bench-native and build/bench-wasm, relative to the project).
# DRIVER_FLAGS go to bench/web/web_bench.py, e.g. --rounds 20. With
# SE_BENCH_SITE set to a site folder already built, no wasm build is made.
# Chromium and chromedriver come from PATH, or from CHROMIUM and
# CHROMEDRIVER; the driver runs under /usr/bin/python3 (Debian's, with
# Selenium), or under PYTHON.
set -euo pipefail

cd "$(dirname "$0")/.."
prefix=${1:-build/bench}
if [ $# -gt 0 ]; then shift; fi

build() {
    local preset=$1 tree=$2
    shift 2
    mkdir -p "$tree"
    local log="$tree/web_run.build.log"
    if ! { cmake --preset "$preset" -B "$tree" && cmake --build "$tree" -j 6 "$@"; } >"$log" 2>&1; then
        cat "$log" >&2
        echo "web_run.sh: the $preset build failed" >&2
        exit 2
    fi
}

build native "$prefix-native" --target module_bench Module
site=${SE_BENCH_SITE:-}
if [ -z "$site" ]; then
    build wasm "$prefix-wasm"
    site="$prefix-wasm/site"
fi
exec "${PYTHON:-/usr/bin/python3}" bench/web/web_bench.py \
    --module-bench "$prefix-native/module_bench" --site "$site" "$@"
