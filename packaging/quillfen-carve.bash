# bash completion for quillfen-carve                       -*- shell-script -*-
# quillfen-carve [options] INPUT... [OUTPUT_DIR], or -t OUTPUT_DIR INPUT...:
# options, then files and folders; a folder after -t and --resume, nothing
# after --offset, --length, --unpack-depth and --max-unpacked.

_quillfen_carve()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="-t --target-directory -r --recursive -n --dry-run --json --by-content --name-by-offset --overwrite --allow-same-device --no-rejoin --no-unpack --unpack-depth --max-unpacked --offset --length --resume -q --quiet -h --help --version"

    # After "--" every word is an argument, even one that starts with "-".
    local i word only_arguments=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((only_arguments)); then
            continue
        elif [[ $word == -- ]]; then
            only_arguments=1
        elif [[ $word == --help || $word == -h || $word == --version ]]; then
            return 0
        fi
    done

    local IFS=$'\n'
    if ((!only_arguments)) && [[ $prev == -t || $prev == --target-directory || $prev == --resume ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    elif ((!only_arguments)) && [[ $prev == --offset || $prev == --length || $prev == --unpack-depth ||
        $prev == --max-unpacked ]]; then
        # A number: nothing to offer.
        return 0
    elif ((!only_arguments)) && [[ $cur == -* ]]; then
        IFS=$' \t\n'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    else
        # An input, or the output folder as the last of several.
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    # Let readline quote names with blanks and add "/" after folders.
    compopt -o filenames 2>/dev/null
    return 0
} &&
    complete -F _quillfen_carve quillfen-carve

# ex: filetype=sh
