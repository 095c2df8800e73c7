#!/usr/bin/env bash
# libtarven as the programs of others meet it after `cmake --install build
# --prefix P`, with no system copy and no variable set but what the
# installing document (docs/building.md) names:
#   - a CMake project in C alone (no C++ enabled) linking tarven::tarven_static
#     and tarven::tarven;
#   - P = ~/.local (HOME pointed at a scratch folder): `import tarven` in
#     Debian's python3, pkg-config with that document's PKG_CONFIG_PATH line, a
#     program built through it that starts;
#   - P = /usr/local, over an empty /usr/local of a mount namespace of its
#     own: `import tarven`, `pkg-config --libs tarven` and a program built
#     through it, with nothing set at all. Skipped where no mount namespace
#     can be made.
#
#   consumers_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for program in cc pkg-config /usr/bin/python3 readelf; do
    command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done
scratch=$(mktemp -d -t tarven-consumers-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
lib=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
lib=${lib:-lib}
python=no
[[ -f $(echo "$build"/bindings/python/tarven*.so) ]] && python=yes
program=$source/examples/library/draw_glyph.c
font=$source/examples/futural.tfn
# A plain environment: no library path, no Python path, no pkg-config path.
plain=(env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8)

# draw_glyph PROGRAM WHAT: draws 'A' of futural.
runs() {
    "${plain[@]}" "$1" "$font" A >"$scratch/a.svg" 2>"$scratch/a.log" ||
        { cat "$scratch/a.log"; fail "$2 does not run"; }
    grep -q 'M' "$scratch/a.svg" || fail "$2 drew nothing"
}

home=$scratch/home
mkdir -p "$home"
prefix=$home/.local
HOME=$home cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "cmake --install --prefix ~/.local failed"; }

# A project in C alone, against the static and the shared library.
mkdir -p "$scratch/project"
cp "$program" "$scratch/project/"
cat >"$scratch/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(c_only LANGUAGES C)
find_package(tarven 1.0 REQUIRED)
add_executable(with_static draw_glyph.c)
target_link_libraries(with_static PRIVATE tarven::tarven_static)
add_executable(with_shared draw_glyph.c)
target_link_libraries(with_shared PRIVATE tarven::tarven)
EOF
{ cmake -S "$scratch/project" -B "$scratch/project/build" -DCMAKE_PREFIX_PATH="$prefix" &&
    cmake --build "$scratch/project/build"; } >"$scratch/project.log" 2>&1 ||
    { cat "$scratch/project.log"; fail "a C-only CMake project does not build against libtarven"; }
! readelf -d "$scratch/project/build/with_static" | grep -q 'NEEDED.*libtarven' ||
    fail "tarven::tarven_static links the shared library"
readelf -d "$scratch/project/build/with_shared" | grep -q 'NEEDED.*\[libtarven\.so\.1\]' ||
    fail "tarven::tarven does not link libtarven.so.1"
runs "$scratch/project/build/with_static" "the C-only project's static program"
runs "$scratch/project/build/with_shared" "the C-only project's shared program"

# ~/.local: python3 finds the module in the user's site folder, and the
# module its library.
if [[ $python == yes ]]; then
    found=$("${plain[@]}" HOME="$home" /usr/bin/python3 -c 'import tarven; print(tarven.__file__)') ||
        fail "import tarven fails after an install to ~/.local"
    [[ $found == "$prefix"/lib/python3.*/site-packages/* ]] || fail "tarven imported from $found"
fi
# pkg-config: the one line docs/building.md gives for ~/.local.
pc_line=$(grep -o '^    export PKG_CONFIG_PATH=~/.local/.*' "$source/docs/building.md" | head -n 1)
pc_line=${pc_line#    }
[[ -n $pc_line ]] || fail "docs/building.md gives no PKG_CONFIG_PATH line for ~/.local"
pc_path=${pc_line#export PKG_CONFIG_PATH=}
pc_path=$home/${pc_path#\~/}
pc_path=${pc_path//\$(gcc -print-multiarch)/${lib#lib/}}
libs=$("${plain[@]}" PKG_CONFIG_PATH="$pc_path" pkg-config --libs tarven) ||
    fail "pkg-config does not find tarven with docs/building.md's line ($pc_line)"
[[ $libs != *..* ]] || fail "pkg-config gives unnormalised paths: $libs"
# shellcheck disable=SC2046
cc -std=c99 "$program" $("${plain[@]}" PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs tarven) \
    -o "$scratch/local_program" || fail "a program does not build through pkg-config"
runs "$scratch/local_program" "a program built against ~/.local"

# /usr/local, in a mount namespace of its own over an empty /usr/local.
usr_local() {
    set -euo pipefail
    mount -t tmpfs tmpfs /usr/local
    cmake --install "$build" --prefix /usr/local >"$scratch/usr-local.log" ||
        { cat "$scratch/usr-local.log"; fail "cmake --install --prefix /usr/local failed"; }
    if [[ $python == yes ]]; then
        found=$("${plain[@]}" HOME="$scratch/nobody" /usr/bin/python3 -c \
            'import tarven; print(tarven.__file__)') || fail "import tarven fails after an install to /usr/local"
        [[ $found == /usr/local/lib/python3.*/dist-packages/* ]] || fail "tarven imported from $found"
    fi
    libs=$("${plain[@]}" pkg-config --libs tarven) || fail "pkg-config does not find tarven in /usr/local"
    [[ $libs == *-L/usr/local/$lib* ]] || fail "pkg-config gives $libs"
    # shellcheck disable=SC2046
    cc -std=c99 "$program" $("${plain[@]}" pkg-config --cflags --libs tarven) \
        -o "$scratch/usr_local_program" || fail "a program does not build against /usr/local"
    runs "$scratch/usr_local_program" "a program built against /usr/local"
    echo "installed to /usr/local and used from there"
}
export -f usr_local fail runs
export build scratch python lib program font
namespace=(unshare --mount)
[[ $(id -u) -eq 0 ]] || namespace+=(--map-root-user)
if "${namespace[@]}" true 2>/dev/null; then
    # shellcheck disable=SC2016
    "${namespace[@]}" bash -c 'plain=(env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8); usr_local' ||
        fail "the install to /usr/local is not usable"
else
    echo "no mount namespace: the install to /usr/local is not tried"
fi
echo "libtarven used from a C-only CMake project and from ~/.local"
