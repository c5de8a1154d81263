#!/usr/bin/env bash
# Installs, from Debian 12's packages, everything the project needs to build
# and test on its three targets. Run as root. When everything is present it
# only checks, quietly; otherwise it adds the i386 architecture (for wine32)
# if needed, refreshes the package lists and installs what is missing.
# The LV2 packages are the plug-in headers, lilv, and the hosts that the
# plug-in's tests run (lv2apply, jalv on JACK, Ardour); xvfb and
# imagemagick take the manual's picture of jalv.gtk3
# (scripts/manual-figures.sh).
# The WebAssembly build (preset wasm) takes clang 14 with wasm-ld (lld-14)
# and Debian's WASI sysroot: wasi-libc, and libc++, libc++abi and the
# compiler runtime built for wasm32; its tests run under node (nodejs and
# npm where no node is on PATH) and the page's in headless Chromium through
# chromedriver and Selenium.
# Last, it unpacks Debian's source package of Google Benchmark for the
# targets that Debian ships no benchmark library for (bench/).
set -euo pipefail

benchmark_sources() {
  if ! bash "$(dirname "${BASH_SOURCE[0]}")/../bench/fetch_benchmark_source.sh"; then
    echo "setup.sh: no Google Benchmark sources: the win32 and linux32 builds leave bench/ out" >&2
  fi
}

# The web build's npm packages (the WAM SDK that the site copies), from
# se_sdk/web/package-lock.json with `npm ci`, when se_sdk/web/node_modules
# is missing or was made from another lockfile.
web_packages() {
  local web npm_log
  web="$(cd "$(dirname "${BASH_SOURCE[0]}")/../se_sdk/web" && pwd)"
  if cmp -s "$web/package-lock.json" "$web/node_modules/.installed-lock.json"; then
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup.sh: no npm on PATH for se_sdk/web's packages" >&2
    exit 1
  fi
  npm_log=$(mktemp)
  if ! (cd "$web" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) >"$npm_log" 2>&1; then
    cat "$npm_log" >&2
    rm -f "$npm_log"
    echo "setup.sh: npm ci in se_sdk/web failed" >&2
    exit 1
  fi
  rm -f "$npm_log"
  cp "$web/package-lock.json" "$web/node_modules/.installed-lock.json"
}

packages=(
  cmake g++ gcc-multilib g++-multilib
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  googletest libgtest-dev libbenchmark-dev
  libsndfile1-dev libtomlplusplus-dev libcli11-dev gnuplot-nox
  clang libfuzzer-14-dev libclang-rt-14-dev valgrind
  dpkg-dev
  pandoc zip unzip
  lv2-dev liblilv-dev lilv-utils serdi sordi jalv jackd2 ardour
  xvfb imagemagick
  lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
  chromium chromium-driver python3-selenium
)
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

is_installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = "installed" ]
}

missing=()
for package in "${packages[@]}"; do
  is_installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  benchmark_sources
  web_packages
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: missing packages: ${missing[*]}; run this script as root" >&2
  exit 1
fi

echo "setup.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to give its group real-time priority; the tests run
# JACK's dummy driver, which needs none.
echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { apt-get update -q && apt-get install -y -q "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup.sh: installation failed" >&2
  exit 1
fi
benchmark_sources
web_packages
