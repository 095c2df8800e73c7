#!/usr/bin/env bash
# The shared library's ABI against that of libtarven 1.0.0 (abi/, dumped by
# abi-dumper from the 1.0.0 library built with debug information on
# x86_64): abi-compliance-checker finds no binary and no source
# compatibility problem. Skipped without the tools, without debug
# information or on another architecture.
#
#   abi_test.sh LIBRARY HEADER_FOLDER
set -euo pipefail
library=$1
headers=$2
baseline=$(cd "$(dirname "$0")" && pwd)/abi/libtarven-1.0.0.dump
for tool in abi-dumper abi-compliance-checker readelf; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[[ $(uname -m) == x86_64 ]] || { echo "SKIP: the 1.0.0 dump is of x86_64"; exit 77; }
readelf -S "$library" | grep -q '\.debug_info' ||
    { echo "SKIP: $library has no debug information"; exit 77; }
scratch=$(mktemp -d -t tarven-abi-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
abi-dumper "$library" -o "$scratch/new.dump" -lver new -public-headers "$headers" \
    >"$scratch/dump.log" 2>&1 || { cat "$scratch/dump.log"; echo "FAIL: abi-dumper failed"; exit 1; }
# The checker writes its work under the current folder.
cd "$scratch"
if ! abi-compliance-checker -l libtarven -old "$baseline" -new "$scratch/new.dump" \
    -report-path "$scratch/report.html" >"$scratch/check.log" 2>&1; then
    cat "$scratch/check.log"
    # The report's problems as text.
    sed -e 's/<[^>]*>/ /g' "$scratch/report.html" | tr -s ' \n' | grep -i -A2 'problem\|changed' | head -60
    echo "FAIL: the ABI is not compatible with libtarven 1.0.0"
    exit 1
fi
grep 'compatibility' "$scratch/check.log"
