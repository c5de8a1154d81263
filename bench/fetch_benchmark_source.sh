#!/usr/bin/env bash
# Unpacks Debian's source package of Google Benchmark, the version of the
# installed libbenchmark-dev, into /usr/src/benchmark (or DIRECTORY): the
# benchmarks build it with the compilers of the targets that Debian ships no
# build for (win32, linux32). Does nothing when the sources are there. Run as
# root; needs libbenchmark-dev and dpkg-dev. The system's package sources are
# left as they are: the deb-src entry lives in a private apt state for the
# one download.
#   bench/fetch_benchmark_source.sh [DIRECTORY]
set -euo pipefail

destination=${1:-/usr/src/benchmark}
if [ -f "$destination/CMakeLists.txt" ]; then
  exit 0
fi

version=$(dpkg-query -W -f='${source:Version}' libbenchmark-dev)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
  "http://deb.debian.org/debian bookworm main" >"$work/sources.list"
apt_options=(
  -o Dir::Etc::SourceList="$work/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/lists"
  -o APT::Sandbox::User=root
)
if ! { apt-get "${apt_options[@]}" update -q &&
       (cd "$work" && apt-get "${apt_options[@]}" source -q "benchmark=$version"); } \
     >"$work/log" 2>&1; then
  cat "$work/log" >&2
  echo "fetch_benchmark_source.sh: no source package benchmark=$version" >&2
  exit 1
fi
mkdir -p "$(dirname "$destination")"
upstream=${version#*:}
mv "$work/benchmark-${upstream%-*}" "$destination"
