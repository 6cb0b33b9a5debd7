#!/usr/bin/env bash
# Runs the install rules into a staging folder and checks what a desktop, man
# and bash make of the files: the layout, the desktop entry, its icon, the
# manual pages and the completion of quillfen-carve.
# Usage: installed_files_test.sh BUILD_DIR CARVE_PROGRAM WINDOW_BUILT(0|1) VERSION
set -euo pipefail

build_dir=$1
carve_program=$2
window_built=$3
version=$4

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage

if ! DESTDIR=$stage cmake --install "$build_dir" --prefix /usr >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
fi

# Layout
expected=(
  usr/bin/quillfen-carve
  usr/share/man/man1/quillfen-carve.1.gz
  usr/share/bash-completion/completions/quillfen-carve
  usr/share/doc/quillfen-carve/copyright
  usr/share/doc/quillfen-carve/changelog.gz
)
if ((window_built)); then
  expected+=(
    usr/bin/quillfen
    usr/share/man/man1/quillfen.1.gz
    usr/share/applications/quillfen.desktop
    usr/share/doc/quillfen/copyright
    usr/share/doc/quillfen/changelog.gz
  )
fi
for path in "${expected[@]}"; do
  [[ -f $stage/$path ]] || fail "not installed: /$path"
done
for program in quillfen-carve quillfen; do
  [[ -e $stage/usr/bin/$program ]] || continue
  [[ -x $stage/usr/bin/$program ]] || fail "/usr/bin/$program is not executable"
done

# Desktop entry and icon: the entry validates, names the installed program,
# and its icon is in the hicolor theme; each pixel image has its folder's size.
if ((window_built)); then
  desktop=$stage/usr/share/applications/quillfen.desktop
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects quillfen.desktop"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [[ -x $stage/usr/bin/$exec_name ]] || fail "Exec=$exec_name names no installed program"
  icon_name=$(sed -n 's/^Icon=//p' "$desktop")
  shopt -s nullglob
  icons=("$stage"/usr/share/icons/hicolor/*/apps/"$icon_name".{svg,png})
  ((${#icons[@]} > 0)) || fail "Icon=$icon_name: no icon of that name in the hicolor theme"
  for icon in "$stage"/usr/share/icons/hicolor/*x*/apps/"$icon_name".png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    kind=$(file -b "$icon")
    [[ $kind == "PNG image data, ${size/x/ x },"* ]] || fail "$icon is not a ${size} PNG: $kind"
  done
fi

# Manual pages: valid gzip, this version in the title line, no warnings from
# groff, a NAME line that mandb can index for whatis and apropos.
for page in "$stage"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  gzip -t "$page" || fail "$name.1.gz is not a valid gzip file"
  title=$(zcat "$page" | sed -n 1p)
  [[ $title == ".TH "*"\"Quillfen $version\""* ]] || fail "$name(1) is not titled for Quillfen $version: $title"
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [[ -z $warnings ]] || fail "groff warns about $name(1): $warnings"
  whatis_line=$(lexgrog "$page" 2>&1) || true
  [[ $whatis_line == *"\"$name - "* ]] || fail "$name(1) has no NAME line that whatis can read: $whatis_line"
done

# Licence and changelog: the copyright file is machine-readable and grants
# the MIT (Expat) licence; the changelog's latest entry is this version.
for doc in "$stage"/usr/share/doc/*/; do
  package=$(basename "$doc")
  head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "$package's copyright file is not in the machine-readable format"
  grep -q '^License: Expat$' "$doc/copyright" || fail "$package's copyright file names no Expat (MIT) licence"
  gzip -t "$doc/changelog.gz" || fail "$package's changelog.gz is not a valid gzip file"
  latest=$(zcat "$doc/changelog.gz" | sed -n 1p)
  [[ $latest == "quillfen ($version) "* ]] || fail "$package's changelog starts with '$latest', not version $version"
done

# Completion: what it offers in each position, and only options the program knows.
completion=$stage/usr/share/bash-completion/completions/quillfen-carve
mkdir -p "$work/files/folder" "$work/files/another folder"
touch "$work/files/input.bin" "$work/files/-odd.bin"
complete_line() {
  (
    cd "$work/files"
    # shellcheck disable=SC1090
    source "$completion"
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quillfen_carve
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
  )
}
cases=(
  # line typed so far | offered
  "quillfen-carve --d|--dry-run"
  "quillfen-carve --|--allow-same-device --by-content --dry-run --help --json --length --max-unpacked --name-by-offset --no-rejoin --no-unpack --offset --overwrite --quiet --recursive --resume --target-directory --unpack-depth --version"
  "quillfen-carve --resume f|folder"
  "quillfen-carve --offset |"
  "quillfen-carve in|input.bin"
  "quillfen-carve -q input.bin f|folder"
  "quillfen-carve -r input.bin folder i|input.bin"
  "quillfen-carve -t |another folder folder"
  "quillfen-carve --target-directory f|folder"
  "quillfen-carve -- -o|-odd.bin"
  "quillfen-carve --help |"
)
for case in "${cases[@]}"; do
  line=${case%%|*}
  want=${case#*|}
  got=$(complete_line "$line")
  [[ $got == "$want" ]] || fail "completing '$line': got '$got', want '$want'"
done
help=$("$carve_program" --help 2>&1) || fail "quillfen-carve --help failed"
options=$(sed -n 's/^ *local options="\(.*\)"$/\1/p' "$completion")
[[ -n $options ]] || fail "no option list found in the completion"
for option in $options; do
  grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<<"$help" ||
    fail "the completion offers $option, which quillfen-carve --help does not list"
done

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed files: all checks passed"
