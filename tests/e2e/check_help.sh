#!/bin/sh
# The built help file lists every file its project names: check_help.sh CHMLS CHM HHP
set -eu
chmls=$1 chm=$2 hhp=$3
[ -s "$chm" ] || { echo "missing or empty: $chm"; exit 1; }
listing=$("$chmls" list "$chm")
files=$(sed -n '/^\[FILES\]/,/^\[/p' "$hhp" | tr -d '\r' | grep -v '^\[' | grep -v '^$')
[ -n "$files" ] || { echo "no files in $hhp"; exit 1; }
status=0
for f in $files toc.hhc index.hhk; do
  echo "$listing" | grep -q " /$f\$" || { echo "not in the help file: $f"; status=1; }
done
exit $status
