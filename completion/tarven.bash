# bash completion for tarven: its options in place of the first name, file
# names for INPUT and OUTPUT, nothing after them (further arguments are
# ignored).

_tarven() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)) && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-h --help --version' -- "$cur")
        return
    fi
    if ((COMP_CWORD > 2)); then
        compopt +o default 2>/dev/null
    fi
}

complete -o default -F _tarven tarven
