#!/usr/bin/env bash
# Draws the pictures of docs/manual.md again: builds the native module and
# modhost, runs each example scenario the manual shows in a fresh directory
# under build/manual/, and copies its plot to docs/manual/<scenario>.png.
# Needs gnuplot on PATH (scripts/setup.sh installs it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

figures=(trigger delay sample-and-hold resize clear)

cmake --preset native >/dev/null
cmake --build --preset native --target Module modhost -j "$(nproc)" >/dev/null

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
