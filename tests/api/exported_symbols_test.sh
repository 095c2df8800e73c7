#!/usr/bin/env bash
# The shared library exports the calls of its header and nothing else: the
# defined dynamic symbols, less the version node, against every name that
# the header declares with TARVEN_API. Prints the list, its count and the
# library's size.
#
#   exported_symbols_test.sh LIBRARY HEADER
set -euo pipefail
library=$1
header=$2
command -v nm >/dev/null || { echo "nm is missing"; exit 77; }
exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sed 's/@.*//' |
    grep -v '^LIBTARVEN_' | sort -u)
declared=$(grep -v '^#' "$header" | tr '\n' ' ' | grep -o 'TARVEN_API [^;(]*(' | sed 's/($//; s/.*[ *]//' |
    sort -u)
if [[ $exported != "$declared" ]]; then
    echo "exported and declared differ (< exported, > declared):"
    diff <(echo "$exported") <(echo "$declared") || true
    exit 1
fi
echo "$exported"
echo "$(wc -l <<<"$exported") symbols, $(stat -L -c %s "$library") bytes in $(basename "$(readlink -f "$library")")"
