#!/bin/bash
# The README and both manual pages against the programs as built: every
# example command they show ("$ " and what follows it) is run in a folder of
# its own for each file, with the files the examples name made there first,
# and what it prints (standard output and standard error together, neither
# on a terminal) must be what the example shows; an example that shows
# nothing must succeed. The exit statuses that --help, the README and the
# manual page list must be the same.
#
# Usage: examples_test.sh SOURCE_DIR QUILLFEN_CARVE QUILLFEN|"" SOUNDS_DIR
set -u

source_dir=$1
carve=$2
window=$3
sounds=$4

# The examples show what a shell prints whatever the caller's environment:
# the tools' messages untranslated and names taken as UTF-8, and no Qt
# platform chosen (the window's example takes its display away).
export LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$carve" "$work/bin/quillfen-carve"
if [[ -n $window ]]; then
    ln -s "$window" "$work/bin/quillfen"
fi

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The files the examples name: two real sounds, filler, game data, a disk image.
make_fixtures() {
    cp "$sounds/bell.oga" "$sounds/complete.oga" .
    head -c 1000 /dev/zero >junk.bin
    cat junk.bin bell.oga junk.bin >a.pak
    cat complete.oga junk.bin >b.pak
    mkdir -p game/data/music
    cat junk.bin bell.oga complete.oga >game/data/music/theme.pak
    cat junk.bin complete.oga junk.bin >disk.img
}

# Splits the examples of a file into NUMBER.cmd and NUMBER.out in a folder:
# readme takes the indented lines of Markdown, man the .nf blocks of roff.
extract() {
    local kind=$1 file=$2 into=$3
    mkdir -p "$into"
    awk -v kind="$kind" -v into="$into" '
        function unroff(line) {
            gsub(/\\-/, "-", line)
            gsub(/\\&/, "", line)
            gsub(/\\\(dq/, "\"", line)
            gsub(/\\e/, "\\", line)
            return line
        }
        function finish() {
            if (n > 0 && open) close(into "/" n ".out")
            open = 0
        }
        function take(line) {
            if (line ~ /^\$ /) {
                finish()
                n++
                print substr(line, 3) > (into "/" n ".cmd")
                close(into "/" n ".cmd")
                printf "" > (into "/" n ".out")
                open = 1
            } else if (open) {
                print line > (into "/" n ".out")
            }
        }
        kind == "readme" && /^    / { take(substr($0, 5)); next }
        kind == "readme" { finish(); next }
        kind == "man" && /^\.nf/ { inside = 1; next }
        kind == "man" && /^\.fi/ { inside = 0; finish(); next }
        kind == "man" && inside { take(unroff($0)); next }
        END { finish() }
    ' "$file"
}

run_examples() {
    local name=$1 kind=$2 file=$3
    local examples="$work/examples/$name" sandbox="$work/sandbox/$name"
    extract "$kind" "$file" "$examples"
    mkdir -p "$sandbox"
    local count
    count=$(find "$examples" -name '*.cmd' | wc -l)
    if ((count == 0)); then
        fail "$name: no example found"
        return
    fi
    (cd "$sandbox" && make_fixtures)
    local i command expected actual status started
    for ((i = 1; i <= count; i++)); do
        command=$(cat "$examples/$i.cmd")
        expected=$(cat "$examples/$i.out")
        started=$SECONDS
        actual=$(cd "$sandbox" && PATH="$work/bin:$PATH" timeout 10 bash -c "$command" 2>&1 </dev/null)
        status=$?
        # (An example may run timeout itself, with the same status.)
        if ((status == 124 && SECONDS - started >= 10)); then
            fail "$name: \$ $command: gave up after 10 s waiting for it to end"
        elif [[ -n $expected && $actual != "$expected" ]]; then
            fail "$name: \$ $command"
            diff <(echo "$expected") <(echo "$actual") | sed 's/^/    /'
        elif [[ -z $expected && $status -ne 0 ]]; then
            fail "$name: \$ $command: exit status $status"
            echo "$actual" | sed 's/^/    /'
        else
            echo "ok   $name: \$ $command"
        fi
    done
}

run_examples README readme "$source_dir/README.md"
run_examples quillfen-carve.1 man "$source_dir/packaging/quillfen-carve.1"
if [[ -n $window ]]; then
    run_examples quillfen.1 man "$source_dir/packaging/quillfen.1"
else
    echo "skip quillfen.1: the window is not built"
fi

# The exit statuses, as each of the three lists them.
help_codes=$("$carve" --help | sed -n '/^Exit status:/,$p' | grep -oE '^  [0-9]+' | tr -d ' ' | tr '\n' ' ')
readme_codes=$(sed -n '/^### Exit status/,/^### /p' "$source_dir/README.md" | grep -oE '^\| [0-9]+ \|' |
    tr -dc '0-9\n' | tr '\n' ' ')
man_codes=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$source_dir/packaging/quillfen-carve.1" |
    grep -A1 '^\.TP' | grep -oE '^\.B [0-9]+' | cut -d' ' -f2 | tr '\n' ' ')
if [[ -z $help_codes || $help_codes != "$readme_codes" || $help_codes != "$man_codes" ]]; then
    fail "exit statuses differ: --help [$help_codes], README [$readme_codes], quillfen-carve.1 [$man_codes]"
else
    echo "ok   exit statuses: $help_codes"
fi

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
