#!/usr/bin/env bash
# Installs the build into a fresh prefix, as a user does with
# `cmake --install build --prefix DIR`, checks that each file lands where
# its reader looks (PATH, man, bash-completion, the documents) and runs the
# installed programs on an installed example.
#
#   install_test.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/common.sh"
build=$1
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "cmake --install failed"; }

# The libraries' folder: lib/<multiarch triplet> on Debian.
lib=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
lib=${lib:-lib}
# Manual pages compressed where gzip was found.
man=$([[ -f $build/man/tarven.1.gz ]] && echo .1.gz || echo .1)
gz=$([[ -f $build/debian/changelog.gz ]] && echo .gz || true)
expected="bin/tarven
bin/tarven-kit
include/libtarven.h
$lib/cmake/tarven/tarvenConfig.cmake
$lib/cmake/tarven/tarvenConfigVersion.cmake
$lib/cmake/tarven/tarvenTargets-relwithdebinfo.cmake
$lib/cmake/tarven/tarvenTargets.cmake
$lib/libtarven.a
$lib/libtarven.so
$lib/libtarven.so.1
$lib/libtarven.so.1.0.0
$lib/pkgconfig/tarven.pc
share/bash-completion/completions/tarven
share/bash-completion/completions/tarven-kit
share/doc/libtarven-dev/CMakeLists.txt
share/doc/libtarven-dev/api.md
share/doc/libtarven-dev/changelog$gz
share/doc/libtarven-dev/copyright
share/doc/libtarven-dev/draw_glyph.c
share/doc/libtarven-dev/format.md
share/doc/libtarven1/changelog$gz
share/doc/libtarven1/copyright
share/doc/tarven/LICENSE
share/doc/tarven/README.md
share/doc/tarven/changelog$gz
share/doc/tarven/copyright
share/doc/tarven/docs/building.md
share/doc/tarven/docs/export-freetype.png
share/doc/tarven/docs/export.md
share/doc/tarven/docs/futural.png
share/doc/tarven/docs/kit.md
share/doc/tarven/docs/layout.md
share/doc/tarven/docs/outputs.md
share/doc/tarven/docs/packer.md
share/doc/tarven/docs/testing.md
share/doc/tarven/docs/text-form.md
share/doc/tarven/docs/web-page.png
share/doc/tarven/docs/web-phone.png
share/doc/tarven/examples/HERSHEY-NOTICE.txt
share/doc/tarven/examples/README.md
share/doc/tarven/examples/futural.tfn
share/doc/tarven/examples/scripts.tfn
share/doc/tarven/examples/shapes-cubic.tfn
share/doc/tarven/examples/shapes-linear.tfn
share/doc/tarven/examples/shapes-new.tfn
share/doc/tarven/examples/timesr.tfn
share/man/man1/tarven-kit$man
share/man/man1/tarven$man"
# The Python module, where it is built.
module=$(cd "$build/bindings/python" 2>/dev/null && ls tarven*.so 2>/dev/null || true)
if [[ -n $module ]]; then
    # Under a prefix of no other kind, where Debian's python3 looks under
    # /usr/local.
    python=$(sed -n 's/^TARVEN_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")
    python_x=$(${python:-/usr/bin/python3} -c 'import sys; print("python%d.%d" % sys.version_info[:2])')
    expected=$(printf '%s\n' "$expected" "lib/$python_x/dist-packages/$module" "lib/$python_x/dist-packages/tarven.pyi" \
        share/doc/python3-tarven/{changelog$gz,copyright} | LC_ALL=C sort)
fi
# The font page, where scripts/web has built it.
page=$(sed -n 's/^TARVEN_WEB_PAGE:PATH=//p' "$build/CMakeCache.txt")
if [[ -f $page/index.html ]]; then
    expected=$(printf '%s\n' "$expected" share/tarven/web/{app.js,index.html,style.css,tarven.js,tarven_wasm.js} |
        LC_ALL=C sort)
fi
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[[ $installed == "$expected" ]] ||
    fail "installed files differ from the expected ones:$(diff <(echo "$expected") <(echo "$installed"))"
for program in tarven tarven-kit; do
    [[ -x $prefix/bin/$program ]] || fail "bin/$program is not executable"
done

# The programs from the prefix, found through PATH as a user runs them.
export PATH=$prefix/bin:$PATH
cd "$scratch"
[[ $(command -v tarven) == "$prefix/bin/tarven" ]] || fail "tarven is not found in the prefix"
font=$prefix/share/doc/tarven/examples/futural.tfn
tarven "$font" futural.tpk </dev/null >transcript || { cat transcript; fail "tarven failed"; }
grep -q '^File "futural.tpk" successfully generated$' transcript ||
    { cat transcript; fail "no success line from the installed tarven"; }
tarven-kit info futural.tpk >info || fail "tarven-kit info failed"
grep -q '^kind:            packed font$' info || { cat info; fail "info does not see a packed font"; }
grep -q '^glyphs:          95, 0 of them empty$' info || { cat info; fail "info counts the glyphs wrong"; }
tarven-kit verify "$font" futural.tpk >/dev/null || fail "the installed programs disagree"

# man finds both pages in the prefix; bash-completion's loader finds the
# completion by the command's name and gets a completion for it.
if command -v man >/dev/null 2>&1; then
    for page in tarven tarven-kit; do
        [[ $(man --manpath="$prefix/share/man" -w "$page") == "$prefix/share/man/man1/$page$man" ]] ||
            fail "man does not find $page in the prefix"
    done
fi
for program in tarven tarven-kit; do
    bash -c '. "$1" && complete -p "$2"' sh \
        "$prefix/share/bash-completion/completions/$program" "$program" >/dev/null ||
        fail "the installed completion does not complete $program"
done
echo "installed into a prefix and ran from there"
