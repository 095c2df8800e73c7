#!/usr/bin/env bash
# Makes the Debian packages of the build with `cpack -G DEB` (tarven,
# libtarven1, libtarven-dev and, where the Python module is built,
# python3-tarven), checks their fields, contents and dependencies, installs
# them (as root with dpkg into an empty root; otherwise unpacked into a
# tree), and from what is installed: runs the programs, builds the example
# C program against the library through pkg-config and through CMake and
# runs it, and runs the Python module's tests. As root the packages are
# then removed, which must leave no file behind.
#
#   deb_test.sh BUILD_DIR CPACK VERSION SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/common.sh"
build=$1
cpack=$2
version=$3
source=$4
need dpkg dpkg-deb readelf

(cd "$build" && "$cpack" -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
architecture=$(dpkg --print-architecture)
python=no
[[ -f $(echo "$build"/bindings/python/tarven*.so) ]] && python=yes
packages=(tarven libtarven1 libtarven-dev)
[[ $python == yes ]] && packages+=(python3-tarven)
made=$(cd "$scratch/out" && ls -- *.deb | LC_ALL=C sort)
expected=$(for p in "${packages[@]}"; do echo "${p}_${version}_$architecture.deb"; done |
    LC_ALL=C sort)
[[ $made == "$expected" ]] || fail "cpack made $made, not $expected"
deb_of() {
    echo "$scratch/out/${1}_${version}_$architecture.deb"
}

field() { # PACKAGE FIELD
    dpkg-deb -f "$(deb_of "$1")" "$2"
}
# Each library a package's binaries load is a dependency of it.
wants() { # PACKAGE DEPENDENCY
    local depends
    depends=$(field "$1" Depends)
    [[ ", $depends," == *", $2 "* || ", $depends," == *", $2,"* ]] ||
        fail "$1: Depends lacks $2: $depends"
}
contains() { # PACKAGE FILE...
    local package=$1 contents file
    shift
    contents=$(dpkg-deb -c "$(deb_of "$package")" | awk '{ print $6 }')
    for file in "$@"; do
        grep -qxF "$file" <<<"$contents" || fail "$package lacks $file"
    done
}
for p in "${packages[@]}"; do
    [[ $(field "$p" Package) == "$p" ]] || fail "Package: $(field "$p" Package)"
    [[ $(field "$p" Version) == "$version" ]] || fail "$p: Version: $(field "$p" Version)"
    [[ $(field "$p" Architecture) == "$architecture" ]] || fail "$p: Architecture"
    [[ -n $(field "$p" Description) ]] || fail "$p: no Description"
done
wants tarven libc6
wants tarven libstdc++6
if readelf -d "$build/kit/tarven-kit" | grep -q 'NEEDED.*libfreetype'; then
    wants tarven libfreetype6
fi
if readelf -d "$build/kit/tarven-kit" | grep -q 'NEEDED.*librsvg'; then
    wants tarven librsvg2-2
fi
wants libtarven1 libc6
wants libtarven1 libstdc++6
wants libtarven-dev libtarven1
contains tarven ./usr/bin/tarven ./usr/bin/tarven-kit ./usr/share/man/man1/tarven.1.gz \
    ./usr/share/man/man1/tarven-kit.1.gz ./usr/share/bash-completion/completions/tarven \
    ./usr/share/bash-completion/completions/tarven-kit \
    ./usr/share/doc/tarven/README.md ./usr/share/doc/tarven/LICENSE \
    ./usr/share/doc/tarven/examples/HERSHEY-NOTICE.txt
# What Debian asks of every package: its copyright and changelog, and dpkg's
# ldconfig trigger for the library in place of maintainer scripts.
for p in "${packages[@]}"; do
    contains "$p" "./usr/share/doc/$p/copyright" "./usr/share/doc/$p/changelog.gz"
done
# Read whole before it is searched: grep -q ends at the first match, which
# under pipefail would fail the pipe that still writes to it.
control=$(dpkg-deb --ctrl-tarfile "$(deb_of libtarven1)" | tar -tf -)
[[ $(dpkg-deb --ctrl-tarfile "$(deb_of libtarven1)" | tar -xOf - ./triggers) == \
    "activate-noawait ldconfig" ]] || fail "libtarven1 has no ldconfig trigger"
! grep -qE '^\./post(inst|rm)$' <<<"$control" || fail "libtarven1 has maintainer scripts"
# lintian, where installed, has nothing to say beyond information.
if command -v lintian >/dev/null 2>&1; then
    for p in "${packages[@]}"; do
        lintian --fail-on error,warning "$(deb_of "$p")" >"$scratch/lintian.log" 2>&1 ||
            { cat "$scratch/lintian.log"; fail "lintian finds fault with $p"; }
    done
fi
# The font page, where scripts/web has built it.
page=$(sed -n 's/^TARVEN_WEB_PAGE:PATH=//p' "$build/CMakeCache.txt")
if [[ -f $page/index.html ]]; then
    contains tarven ./usr/share/tarven/web/index.html ./usr/share/tarven/web/style.css \
        ./usr/share/tarven/web/app.js ./usr/share/tarven/web/tarven.js \
        ./usr/share/tarven/web/tarven_wasm.js
fi
libdir=$(dpkg-deb -c "$(deb_of libtarven1)" | awk '{ print $6 }' | sed -n 's|/libtarven\.so\.1$||p')
[[ -n $libdir ]] || fail "libtarven1 lacks libtarven.so.1"
contains libtarven1 "$libdir/libtarven.so.1.0.0"
contains libtarven-dev ./usr/include/libtarven.h "$libdir/libtarven.so" "$libdir/libtarven.a" \
    "$libdir/pkgconfig/tarven.pc" "$libdir/cmake/tarven/tarvenConfig.cmake" \
    ./usr/share/doc/libtarven-dev/api.md ./usr/share/doc/libtarven-dev/draw_glyph.c
grep -qx './shlibs' <<<"$control" || fail "libtarven1 has no shlibs file"
if [[ $python == yes ]]; then
    wants python3-tarven libtarven1
    wants python3-tarven python3
    module=$(dpkg-deb -c "$(deb_of python3-tarven)" | awk '{ print $6 }' | grep '/tarven\..*so$') ||
        fail "python3-tarven holds no module"
    [[ $module == ./usr/lib/python3/dist-packages/* ]] ||
        fail "the module is not where Debian's python3 looks: $module"
fi

# Installed: as root by dpkg into an empty root of its own, so that the
# host's packages stay as they are (the dependencies, checked above, are
# not looked for there); otherwise the packages unpacked into a tree.
root=$scratch/root
if [[ $(id -u) -eq 0 ]]; then
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    touch "$root/var/lib/dpkg/status"
    debs=()
    for p in "${packages[@]}"; do debs+=("$(deb_of "$p")"); done
    dpkg --root="$root" --force-depends --force-script-chrootless -i "${debs[@]}" \
        >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i failed"; }
else
    for p in "${packages[@]}"; do dpkg-deb -x "$(deb_of "$p")" "$root"; done
fi
lib=$root/${libdir#./}
export LD_LIBRARY_PATH=$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

# The programs as installed. The font comes from the tree too: dpkg may be
# set to leave documents out when it installs.
font=$root/usr/share/doc/tarven/examples/timesr.tfn
[[ -f $font ]] || font=$source/examples/timesr.tfn
"$root/usr/bin/tarven" "$font" "$scratch/timesr.tpk" </dev/null >/dev/null ||
    fail "the installed tarven failed"
"$root/usr/bin/tarven-kit" verify "$font" "$scratch/timesr.tpk" >/dev/null ||
    fail "the installed tarven-kit failed"

# The example program against the installed library: through pkg-config
# and through CMake, each run on the packed font.
example=$root/usr/share/doc/libtarven-dev
[[ -f $example/draw_glyph.c ]] || example=$source/examples/library
run_example() { # PROGRAM HOW
    "$1" "$scratch/timesr.tpk" A >"$scratch/a.svg" 2>"$scratch/a.log" ||
        { cat "$scratch/a.log"; fail "draw_glyph built $2 failed"; }
    grep -q '<path d=" M' "$scratch/a.svg" || fail "draw_glyph built $2 drew nothing"
    grep -q "^libtarven $version: packed font" "$scratch/a.log" || fail "draw_glyph built $2"
}
if command -v pkg-config >/dev/null && command -v cc >/dev/null; then
    # tarven.pc names /usr, where the packages go: the unpacked root stands
    # in for it.
    export PKG_CONFIG_PATH=$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root
    [[ $(pkg-config --modversion tarven) == "$version" ]] || fail "pkg-config sees no tarven"
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Werror "$example/draw_glyph.c" $(pkg-config --cflags --libs tarven) \
        -o "$scratch/draw_glyph_pc" || fail "draw_glyph does not build through pkg-config"
    readelf -d "$scratch/draw_glyph_pc" | grep -q 'NEEDED.*\[libtarven\.so\.1\]' ||
        fail "draw_glyph is not linked with libtarven.so.1"
    run_example "$scratch/draw_glyph_pc" "through pkg-config"
    # The static library in the shared one's place, with what it needs.
    static=$(pkg-config --static --libs tarven)
    static=${static/-ltarven/$lib/libtarven.a}
    # shellcheck disable=SC2046,SC2086
    cc -std=c99 "$example/draw_glyph.c" $(pkg-config --cflags tarven) $static \
        -o "$scratch/draw_glyph_static" || fail "draw_glyph does not build with libtarven.a"
    ! readelf -d "$scratch/draw_glyph_static" | grep -q 'NEEDED.*libtarven' ||
        fail "draw_glyph built statically still loads libtarven"
    run_example "$scratch/draw_glyph_static" "statically"
    unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
else
    echo "no pkg-config or cc: the pkg-config build is skipped"
fi
cmake -S "$example" -B "$scratch/example-build" -DCMAKE_PREFIX_PATH="$root/usr" \
    >"$scratch/cmake.log" 2>&1 && cmake --build "$scratch/example-build" >>"$scratch/cmake.log" 2>&1 ||
    { cat "$scratch/cmake.log"; fail "draw_glyph does not build through find_package(tarven)"; }
run_example "$scratch/example-build/draw_glyph" "through CMake"

# The Python module as installed, with Debian's interpreter.
if [[ $python == yes ]]; then
    PYTHONPATH=$root/usr/lib/python3/dist-packages TARVEN_BINARY=$root/usr/bin/tarven \
        TARVEN_EXAMPLES=$source/examples /usr/bin/python3 -m unittest discover \
        -s "$source/tests/python" >"$scratch/python.log" 2>&1 ||
        { cat "$scratch/python.log"; fail "the installed Python module fails its tests"; }
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "packages checked and used unpacked; installing them with dpkg needs root"
    exit 0
fi
dpkg --root="$root" --force-script-chrootless --purge "${packages[@]}" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -path ./var -prune -o -print | grep -vx '\.' || true)
[[ -z $left ]] || fail "dpkg --purge left behind: $left"
echo "packages built, installed with dpkg, used and removed"
