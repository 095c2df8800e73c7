#!/usr/bin/env bash
# A machine without GoogleTest, Google Benchmark, FreeType and librsvg (no
# pkg-config to find it): the project still configures, says once for each
# what it leaves out, and builds both programs, which pack and read the
# example font as the README's first command does; render writes SVG and
# says that PNG is not available. Built unoptimised, as only the build
# itself is on trial.
#
#   without_test_libraries_test.sh SOURCE_DIR CXX_COMPILER
set -euo pipefail
. "$(dirname "$0")/common.sh"
source_dir=$1
compiler=$2
build=$scratch/build

cmake -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Freetype=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
    >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log"; fail "configure failed"; }
for missing in "GoogleTest not found" "Google Benchmark not found" "FreeType not found" \
    "librsvg not found"; do
    count=$(grep -c "$missing" "$scratch/configure.log" || true)
    [[ $count -eq 1 ]] || { cat "$scratch/configure.log"; fail "'$missing' said $count times"; }
done
cmake --build "$build" -j 2 --target tarven tarven-kit >"$scratch/build.log" 2>&1 ||
    { tail -n 40 "$scratch/build.log"; fail "build failed"; }

cd "$scratch"
"$build/tarven" "$source_dir/examples/futural.tfn" futural.tpk </dev/null >transcript ||
    { cat transcript; fail "tarven failed"; }
"$build/kit/tarven-kit" verify "$source_dir/examples/futural.tfn" futural.tpk >/dev/null ||
    fail "tarven-kit built without FreeType cannot verify"
"$build/kit/tarven-kit" render futural.tpk futural.svg >/dev/null ||
    fail "tarven-kit built without librsvg cannot render SVG"
status=0
"$build/kit/tarven-kit" render futural.tpk futural.png 2>err || status=$?
[[ $status -eq 2 && ! -e futural.png ]] && grep -q "PNG is not available" err ||
    fail "render to PNG without librsvg: status $status, $(cat err)"
echo "configured and built without GoogleTest, Google Benchmark, FreeType and librsvg"
