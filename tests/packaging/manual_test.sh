#!/usr/bin/env bash
# The manual pages as man shows them: both render without a warning from
# groff or mandoc, name the project's version, and describe every command
# and option that the programs' own usage texts name. The bash completion
# offers the same commands and options.
#
#   manual_test.sh SOURCE_DIR VERSION TARVEN TARVEN_KIT
set -euo pipefail
. "$(dirname "$0")/common.sh"
source_dir=$1
version=$2
tarven=$3
kit=$4
need groff
# A locale that every system has, so that man has no complaint of its own.
export LC_ALL=C.UTF-8

for page in tarven tarven-kit; do
    file=$source_dir/man/$page.1
    warnings=$(groff -ww -man -Tutf8 -z "$file" 2>&1)
    [[ -z $warnings ]] || fail "groff warns about $page.1: $warnings"
    if command -v man >/dev/null 2>&1; then
        man --warnings -l "$file" >"$scratch/$page.txt" 2>"$scratch/$page.err" ||
            fail "man -l $page.1 failed: $(cat "$scratch/$page.err")"
        [[ ! -s $scratch/$page.err ]] || fail "man -l warns about $page.1: $(cat "$scratch/$page.err")"
        grep -q "^NAME" "$scratch/$page.txt" || fail "man -l shows no NAME section for $page.1"
    fi
    if command -v mandoc >/dev/null 2>&1; then
        lint=$(mandoc -T lint "$file" 2>&1) || true
        [[ -z $lint ]] || fail "mandoc -T lint: $lint"
    fi
    head -n 1 "$file" | grep -qF "\"tarven $version\"" ||
        fail "$page.1 does not name version $version: $(head -n 1 "$file")"
    # Plain text, hyphens as typed, for the searches below.
    groff -man -Tascii -P-cbou "$file" 2>/dev/null | sed 's/  */ /g' >"$scratch/$page.ascii"
done

# No request or macro of the source shows as text on the page (a ".br" run
# onto the end of a line).
for page in tarven tarven-kit; do
    leaked=$(grep -nE '(^|[[:space:]])\.(br|sp|nf|fi|in|[A-Z]{1,2})([[:space:]]|$)' \
        "$scratch/$page.ascii" || true)
    [[ -z $leaked ]] || fail "$page.1 shows roff requests as text: $leaked"
done

# tarven(1) lists every failure message of docs/packer.md's table, in the same
# words, with its module and line.
groff -man -Tascii -P-cbou -rLL=1000n -rHY=0 "$source_dir/man/tarven.1" 2>/dev/null |
    sed -E 's/^ +//' >"$scratch/tarven.wide"
messages=$(sed -n '/^## Failure messages/,/^## /p' "$source_dir/docs/packer.md" | grep '^| `' |
    awk -F' [|] ' '{m = $1; sub(/^[|] /, "", m); gsub(/` \+ newline \+ `/, "\\n", m)
        gsub(/ \+ newline/, "\\n", m); gsub(/`/, "", m); gsub(/"OUTPUT"/, "\"output\"", m)
        print m " (" $2 " " $3 ")"}')
[[ $(wc -l <<<"$messages") -gt 20 ]] || fail "docs/packer.md's table of failure messages was not found"
while IFS= read -r message; do
    grep -qxF -- "$message" "$scratch/tarven.wide" || fail "tarven.1 lacks the failure $message"
done <<<"$messages"

# The options named in a usage text, one a line.
options_of() {
    { grep -oE -- '(^|[ [])--?[a-z][a-z0-9-]*' || true; } | grep -oE -- '--?[a-z][a-z0-9-]*' |
        sort -u
}
in_page() {
    grep -qE -- "(^|[^a-z-])$2([^a-z0-9-]|\$)" "$scratch/$1.ascii" ||
        fail "$1.1 does not describe $2"
}

for option in $("$tarven" --help | options_of); do
    in_page tarven "$option"
done

# The kit: its commands from the main usage, and the options each names in
# the main usage and in its own --help.
completion=$source_dir/completion/tarven-kit.bash
complete_words() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarven_kit
             printf "%s\n" "${COMPREPLY[@]}"' sh "$completion" tarven-kit "$@"
}
main_usage=$("$kit" --help)
commands=$(sed -nE 's/^  ([a-z]+) .*/\1/p' <<<"$main_usage")
[[ -n $commands ]] || fail "no commands found in tarven-kit --help"
for option in $(grep -vE '^  [a-z]+ ' <<<"$main_usage" | options_of); do
    in_page tarven-kit "$option"
done
offered=$(complete_words "")
for command in $commands; do
    grep -qE "^\.BR? tarven\\\\-kit $command( |\$)" "$source_dir/man/tarven-kit.1" ||
        fail "the synopsis of tarven-kit.1 lacks $command"
    grep -qx "$command" <<<"$offered" || fail "the completion does not offer $command"
    usage=$(grep -E "^  $command " <<<"$main_usage"; "$kit" "$command" --help)
    options=$(options_of <<<"$usage")
    offered_options=$(complete_words "$command" -)
    for option in $options; do
        in_page tarven-kit "$option"
        [[ $option == --* ]] || continue
        grep -qx -- "$option" <<<"$offered_options" ||
            fail "the completion does not offer $option for $command"
    done
done

# tarven's completion: its options in place of the first name, file names
# for the two names, nothing after them.
tarven_completion() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarven
             printf "%s\n" "${COMPREPLY[@]}"; complete -p tarven' sh \
        "$source_dir/completion/tarven.bash" tarven "$@"
}
for option in $("$tarven" --help | options_of); do
    grep -qx -- "$option" <<<"$(tarven_completion -)" || fail "the completion of tarven lacks $option"
done
grep -qx -- "complete -o default -F _tarven tarven" <<<"$(tarven_completion "")" ||
    fail "the completion of tarven does not fall back to file names"
echo "manual pages and completion cover: tarven $(echo $commands)"
