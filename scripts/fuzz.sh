#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs each from its committed seed corpus
# for a bounded time. New inputs go to build/fuzz/runs/<target>/, never into
# the committed corpus. A crash, leak, sanitizer report or failed expectation
# keeps the reproducing input in build/fuzz/crashes/ (named by an absolute
# prefix, since a target may change its working folder while an input runs)
# and makes the script exit non-zero; replay it with
# build/fuzz/fuzz_<target> <file>.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-60}
build=build/fuzz
targets=(data_file protocol lv2)

mkdir -p "${build}"
if ! cmake -S fuzz -B "${build}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSE_WERROR=ON >"${build}/configure.log" 2>&1; then
  cat "${build}/configure.log"
  echo "==== fuzz: configure failed"
  exit 1
fi
if ! cmake --build "${build}" -j "$(nproc)" >"${build}/build.log" 2>&1; then
  grep -v -E '^\[ *[0-9]+%\] ' "${build}/build.log"
  echo "==== fuzz: build failed"
  exit 1
fi

mkdir -p "${build}/crashes"
failed=()
for target in "${targets[@]}"; do
  work="${build}/runs/${target}"
  log="${build}/${target}.log"
  mkdir -p "${work}"
  echo "==== fuzz_${target}: ${seconds} s from fuzz/corpus/${target}/"
  if "${build}/fuzz_${target}" -max_total_time="${seconds}" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="${PWD}/${build}/crashes/${target}-" "${work}" "fuzz/corpus/${target}" \
      >"${log}" 2>&1; then
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "${log}"
  else
    grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse|RELOAD)' "${log}" | tail -n 60
    echo "==== fuzz_${target}: FAILED; the input is kept in ${build}/crashes/"
    failed+=("${target}")
  fi
done

[ ${#failed[@]} -eq 0 ]
