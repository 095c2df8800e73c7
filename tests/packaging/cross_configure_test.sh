#!/usr/bin/env bash
# A cross build configures from its toolchain file alone, with no option
# beside it: what the target lacks is said in one line and left out, the
# Python module among it. A toolchain whose compiler is not installed is
# passed over (scripts/arm64 and scripts/windows install them and run this
# test for their own); with none installed the test is skipped.
#
#   cross_configure_test.sh SOURCE_DIR TOOLCHAIN_FILE...
set -euo pipefail
. "$(dirname "$0")/common.sh"
source_dir=$(realpath "$1")
shift

# The C++ compiler that a toolchain file names, its variables filled in.
compiler_of() {
    local compiler variable value
    compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER \(.*\))$/\1/p' "$1")
    while read -r variable value; do
        compiler=${compiler//\$\{$variable\}/$value}
    done < <(sed -n 's/^set(\(TARVEN_[A-Z_]*\) \([^ )]*\))$/\1 \2/p' "$1")
    echo "$compiler"
}

tried=0
for toolchain in "$@"; do
    toolchain=$(realpath "$toolchain")
    name=$(basename "$toolchain" .cmake)
    compiler=$(compiler_of "$toolchain")
    if ! command -v "$compiler" >/dev/null 2>&1; then
        echo "$name: $compiler is not installed, passed over"
        continue
    fi
    tried=$((tried + 1))
    log=$scratch/$name.log
    cmake -S "$source_dir" -B "$scratch/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        >"$log" 2>&1 || { cat "$log"; fail "$name: the configure failed"; }
    count=$(grep -c "no Python module" "$log" || true)
    [[ $count -eq 1 ]] || { cat "$log"; fail "$name: the Python module's absence said $count times"; }
    grep -q "Cross-compiling: no Python module" "$log" ||
        { cat "$log"; fail "$name: the Python module left out for another reason"; }
    echo "$name: configured from the toolchain file alone"
done
[[ $tried -gt 0 ]] || skip "no cross compiler is installed"
