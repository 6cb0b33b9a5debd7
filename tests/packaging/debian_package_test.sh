#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine, uses the installed
# programs as a user would, and removes the package again, also on failure.
# Needs root; exits 77 (skipped) without it.
# Usage: debian_package_test.sh SOURCE_DIR BUILD_DIR VERSION SOUNDS_DIR
set -euo pipefail

source_dir=$1
build_dir=$2
version=$3
sounds_dir=$4

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || skip "installing the package needs root; run the tests as root to include this one"

# One run at a time on this machine, whichever build folder it comes from.
exec 9>/tmp/quillfen-debian-package-test.lock
flock -w 540 9 || fail "another run of this test has held the machine for 9 minutes"
if [[ $(dpkg-query -W -f='${Status}' quillfen 2>/dev/null || true) == "install ok installed" ]]; then
  skip "quillfen is already installed here and this test will not replace it; remove it first (apt-get remove quillfen)"
fi

work=$(mktemp -d)

# dpkg with its output in $work/dpkg.log, waiting while another program
# (apt, an upgrade) holds the package database.
run_dpkg() {
  local try
  for try in {1..60}; do
    dpkg "$@" >"$work/dpkg.log" 2>&1 && return 0
    grep -q 'lock' "$work/dpkg.log" || return 1
    sleep 5
  done
  return 1
}

installed=0
cleanup() {
  if ((installed)); then
    run_dpkg -r quillfen || run_dpkg --purge --force-all quillfen || cat "$work/dpkg.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Build: the package's dependencies come from dpkg-shlibdeps.
deb=$(bash "$source_dir/scripts/package.sh" "$build_dir" "$work/package" | tail -n 1)
[[ -f $deb ]] || fail "scripts/package.sh printed no package path"
[[ $(basename "$deb") == quillfen_${version}_$(dpkg --print-architecture).deb ]] ||
  fail "unexpected package name $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *"libc6 ("* ]] || fail "Depends lacks libc6: '$depends'"
window=0
contents=$(dpkg-deb -c "$deb")
if grep -q ' \./usr/bin/quillfen$' <<<"$contents"; then
  window=1
  [[ $depends == *libqt6widgets6* ]] || fail "the window is packaged but Depends lacks libqt6widgets6: '$depends'"
fi

# Install
installed=1
run_dpkg -i "$deb" || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }

carve=/usr/bin/quillfen-carve
[[ -x $carve ]] || fail "$carve is not installed"
version_text=$("$carve" --version) || fail "$carve --version failed"
[[ $version_text == *"$version"* ]] || fail "$carve --version prints '$version_text', without $version"

# A real carve from the installed program: two Ogg files hidden among junk.
first=$sounds_dir/bell.oga
second=$sounds_dir/complete.oga
[[ -f $first && -f $second ]] || fail "missing sample sounds in $sounds_dir (package sound-theme-freedesktop)"
filler=$(printf '%.0snot an Ogg page, just filler\n' {1..40})
printf '%s' "${filler:0:1000}" >"$work/junk"
cat "$work/junk" "$first" "$work/junk" "$second" "$work/junk" >"$work/image.bin"
mkdir "$work/out"
first_size=$(stat -c %s "$first")
second_size=$(stat -c %s "$second")
expected=$(printf '1\t1000\t%s\t%s\n2\t%s\t%s\t%s' \
  "$first_size" "$work/out/1.ogg" $((2000 + first_size)) "$second_size" "$work/out/2.ogg")
status=0
got=$("$carve" -q "$work/image.bin" "$work/out") || status=$?
((status == 0)) || fail "$carve exited with $status"
[[ $got == "$expected" ]] || fail "$carve printed:
$got
expected:
$expected"
cmp "$work/out/1.ogg" "$first" || fail "1.ogg differs from $(basename "$first")"
cmp "$work/out/2.ogg" "$second" || fail "2.ogg differs from $(basename "$second")"
[[ $(ls "$work/out") == $'1.ogg\n2.ogg' ]] || fail "unexpected files in the output folder: $(ls "$work/out")"

# Desktop entry and manual pages, where the desktop and man look for them.
pages=(quillfen-carve)
if ((window)); then
  desktop-file-validate /usr/share/applications/quillfen.desktop || fail "the installed desktop entry does not validate"
  pages+=(quillfen)
fi
for page in "${pages[@]}"; do
  found=$(man -w "$page" 2>&1) ||
    fail "man -w $page finds no page ($found); does a dpkg path-exclude in /etc/dpkg/dpkg.cfg.d drop /usr/share/man?"
  [[ $found == /usr/share/man/man1/$page.1.gz ]] || fail "man -w $page found $found, not the packaged page"
done

# Remove
run_dpkg -r quillfen || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
installed=0
[[ ! -e $carve ]] || fail "$carve is still there after dpkg -r"
[[ $(dpkg-query -W -f='${Status}' quillfen 2>/dev/null || true) != "install ok installed" ]] ||
  fail "quillfen is still installed after dpkg -r"
echo "debian package: built, installed, used and removed"
