# Shared by the packaging tests: failure reports, skipping and a scratch
# folder that goes away with the test.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Exit status 77 tells CTest that the test was skipped.
skip() {
    echo "SKIP: $*"
    exit 77
}

need() {
    local program
    for program in "$@"; do
        command -v "$program" >/dev/null 2>&1 || skip "$program is not installed"
    done
}

scratch=$(mktemp -d -t tarven-packaging-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
