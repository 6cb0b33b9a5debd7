# bash completion for quillfen-carve                       -*- shell-script -*-
# quillfen-carve [options] INPUT [OUTPUT_DIR]: options, then any file, then a folder.

_quillfen_carve()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local options="-n --dry-run -q --quiet -h --help --version"

    # Count the arguments before the word being completed; after "--" every
    # word is an argument, even one that starts with "-".
    local i word positionals=0 only_arguments=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((only_arguments)) || [[ $word != -* ]]; then
            ((positionals++))
        elif [[ $word == -- ]]; then
            only_arguments=1
        elif [[ $word == --help || $word == -h || $word == --version ]]; then
            return 0
        fi
    done

    if ((!only_arguments)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi

    local IFS=$'\n'
    case $positionals in
        0) COMPREPLY=($(compgen -f -- "$cur")) ;;
        1) COMPREPLY=($(compgen -d -- "$cur")) ;;
        *) COMPREPLY=() ;;
    esac
    # Let readline quote names with blanks and add "/" after folders.
    compopt -o filenames 2>/dev/null
    return 0
} &&
    complete -F _quillfen_carve quillfen-carve

# ex: filetype=sh
