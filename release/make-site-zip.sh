#!/usr/bin/env bash
# The web release's zip: every file of the staged site, in name order (the
# C locale's), then the documents named, through make-zip.sh, so that its
# bytes depend on the files alone.
#   make-site-zip.sh ZIP DIRECTORY DOCUMENT...
set -euo pipefail
zip_file=$1
directory=$2
shift 2
documents=("$@")
mapfile -t files < <(cd "$directory" && find . -type f ! -name contents.sha256 -printf '%P\n' | LC_ALL=C sort)
site=()
for file in "${files[@]}"; do
  keep=1
  for document in "${documents[@]}"; do
    [ "$file" = "$document" ] && keep=0
  done
  [ "$keep" -eq 1 ] && site+=("$file")
done
if [ ${#site[@]} -eq 0 ]; then
  echo "make-site-zip.sh: no site in $directory" >&2
  exit 1
fi
# Folders get no entries of their own: unzip makes them.
exec bash "$(dirname "${BASH_SOURCE[0]}")/make-zip.sh" "$zip_file" "$directory" "${site[@]}" "${documents[@]}"
