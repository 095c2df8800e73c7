#!/usr/bin/env bash
# Makes the Debian package of the build with `cpack -G DEB`, checks its
# fields, contents and dependencies, runs the programs it holds and, as
# root, installs it with dpkg into an empty root and removes it again,
# which must leave no file behind.
#
#   deb_test.sh BUILD_DIR CPACK VERSION
set -euo pipefail
. "$(dirname "$0")/common.sh"
build=$1
cpack=$2
version=$3
need dpkg dpkg-deb readelf

(cd "$build" && "$cpack" -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$scratch"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}
architecture=$(dpkg --print-architecture)
[[ $(basename "$deb") == "tarven_${version}_$architecture.deb" ]] ||
    fail "unexpected package name $(basename "$deb")"

field() {
    dpkg-deb -f "$deb" "$1"
}
[[ $(field Package) == tarven ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$architecture" ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Description) ]] || fail "no Description"

# Each library the programs load is a dependency of the package.
depends=$(field Depends)
wants() {
    [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]] ||
        fail "Depends lacks $1: $depends"
}
wants libc6
wants libstdc++6
if readelf -d "$build/kit/tarven-kit" | grep -q 'NEEDED.*libfreetype'; then
    wants libfreetype6
fi
if readelf -d "$build/kit/tarven-kit" | grep -q 'NEEDED.*librsvg'; then
    wants librsvg2-2
fi

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for file in ./usr/bin/tarven ./usr/bin/tarven-kit ./usr/share/man/man1/tarven.1 \
    ./usr/share/man/man1/tarven-kit.1 ./usr/share/bash-completion/completions/tarven-kit \
    ./usr/share/doc/tarven/README.md ./usr/share/doc/tarven/LICENSE \
    ./usr/share/doc/tarven/examples/HERSHEY-NOTICE.txt; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done

# The font page, where scripts/web has built it.
page=$(sed -n 's/^TARVEN_WEB_PAGE:PATH=//p' "$build/CMakeCache.txt")
if [[ -f $page/index.html ]]; then
    for file in index.html style.css app.js tarven.js tarven_wasm.js; do
        grep -qxF "./usr/share/tarven/web/$file" <<<"$contents" || fail "the package lacks the page's $file"
    done
fi

# The programs as packed, run from the unpacked tree. The font comes from
# that tree too: dpkg may be set to leave documents out when it installs.
dpkg-deb -x "$deb" "$scratch/tree"
font=$scratch/tree/usr/share/doc/tarven/examples/timesr.tfn
run_from() {
    local root=$1
    "$root/usr/bin/tarven" "$font" "$scratch/timesr.tpk" </dev/null >/dev/null ||
        fail "the packaged tarven failed ($root)"
    "$root/usr/bin/tarven-kit" verify "$font" "$scratch/timesr.tpk" >/dev/null ||
        fail "the packaged tarven-kit failed ($root)"
    rm -f "$scratch/timesr.tpk"
}
run_from "$scratch/tree"

if [[ $(id -u) -ne 0 ]]; then
    echo "package checked; installing it with dpkg needs root"
    exit 0
fi
# An empty root of its own: the host's packages stay as they are, so the
# dependencies, checked above, are not looked for there.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; fail "dpkg -i failed"; }
run_from "$root"
dpkg --root="$root" --purge tarven >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -path ./var -prune -o -print | grep -vx '\.' || true)
[[ -z $left ]] || fail "dpkg --purge left behind: $left"
echo "package built, installed with dpkg and removed"
