#!/usr/bin/env bash
# Makes a zip whose bytes depend on the files' contents alone: the files in
# the order given, then contents.sha256, their checksums, so that the
# unpacked files can be checked with `sha256sum -c contents.sha256`; each
# with mode 0644 (0755 for the programs named by --executable, which are
# among the files too) and the time SOURCE_DATE_EPOCH (the last commit's),
# stored as UTC, and no extra attributes (no uid, gid or extended time
# stamps).
#   make-zip.sh [--executable FILE]... ZIP DIRECTORY FILE...
set -euo pipefail

executables=()
while [ "${1:-}" = --executable ]; do
  executables+=("$2")
  shift 2
done
zip_file=$1
directory=$2
shift 2
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "make-zip.sh: SOURCE_DATE_EPOCH is not set; scripts/release.sh sets it to the last commit's time" >&2
  exit 1
fi

cd "$directory"
sha256sum "$@" >contents.sha256
set -- "$@" contents.sha256
chmod 0644 "$@"
if [ ${#executables[@]} -ne 0 ]; then
  chmod 0755 "${executables[@]}"
fi
touch -d "@${SOURCE_DATE_EPOCH}" "$@"
rm -f "$zip_file"
TZ=UTC zip -X -q "$zip_file" "$@"
