# bash completion for tarven-kit: the commands, the options of each command
# and the values of the options that take one of a fixed set. Everywhere
# else the shell completes file names.

_tarven_kit() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W 'info unpack verify import render export pack dump compile subset merge check help --help --version' -- "$cur")
        return
    fi

    local options values=
    case ${COMP_WORDS[1]} in
    info)
        options='--json -j --jobs'
        case $prev in
        -j | --jobs) values=' ' ;;
        esac
        ;;
    unpack)
        options='-j --jobs --force'
        case $prev in
        -j | --jobs) values=' ' ;;
        esac
        ;;
    verify)
        options='-j --jobs'
        case $prev in
        -j | --jobs) values=' ' ;;
        esac
        ;;
    import)
        options='--type --grid --first --last --codepage --force'
        case $prev in
        --type) values='linear cubic' ;;
        --codepage) values='latin1 cp437' ;;
        --grid | --first | --last) values=' ' ;;
        esac
        ;;
    render)
        options='--first --last --codepage --text --spacing --scale --height --force'
        case $prev in
        --codepage) values='latin1 cp437' ;;
        --first | --last | --text | --spacing | --scale | --height) values=' ' ;;
        esac
        ;;
    pack)
        options='-o --output -j --jobs --force'
        case $prev in
        -o | --output)
            # A folder.
            compopt +o default 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        -j | --jobs) values=' ' ;;
        esac
        ;;
    dump)
        options='-o --output --codepage -j --jobs --force'
        case $prev in
        --codepage) values='latin1 cp437' ;;
        -j | --jobs) values=' ' ;;
        esac
        ;;
    compile) options='--force' ;;
    subset)
        options='--codes --force'
        case $prev in
        --codes) values=' ' ;;
        esac
        ;;
    merge)
        options='--prefer --force'
        case $prev in
        --prefer) values='first last' ;;
        esac
        ;;
    check) options='--json' ;;
    export)
        options='--format --codepage --family --style --spacing --strokes --pen --tolerance -j --jobs --force'
        case $prev in
        --format) values='svg ufo otf ttf woff2' ;;
        --codepage) values='latin1 cp437 none' ;;
        --strokes) values='outline single open' ;;
        --family | --style | --spacing | --pen | --tolerance | -j | --jobs) values=' ' ;;
        esac
        ;;
    help | -h | --help)
        compopt +o default 2>/dev/null
        ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W 'info unpack verify import render export pack dump compile subset merge check' -- "$cur")
        return
        ;;
    *)
        compopt +o default 2>/dev/null
        return
        ;;
    esac

    # What every command takes.
    options+=' --quiet --verbose --help'

    if [[ -n $values ]]; then
        # A value, not a file name: offer the choices, or nothing.
        compopt +o default 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
    elif [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    fi
}

complete -o default -F _tarven_kit tarven-kit
