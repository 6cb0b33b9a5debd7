#!/usr/bin/env bash
# Builds the two Debian packages as `make package` does, checks them with
# lintian and by their contents, installs both on this machine, uses the
# installed programs as a user would, and removes both again, also on
# failure. Needs root; exits 77 (skipped) without it.
# Usage: debian_package_test.sh SOURCE_DIR BUILD_DIR VERSION SOUNDS_DIR
set -euo pipefail

source_dir=$1
build_dir=$2
version=$3
sounds_dir=$4
packages=(quillfen-carve quillfen)

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
is_installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]
}

[[ $(id -u) -eq 0 ]] || skip "installing the packages needs root; run the tests as root to include this one"
command -v lintian >/dev/null || fail "lintian is missing; 'make setup' installs it"

# One run at a time on this machine, whichever build folder it comes from.
exec 9>/tmp/quillfen-debian-package-test.lock
flock -w 300 9 || fail "gave up after 5 minutes waiting for another run of this test on this machine"
for package in "${packages[@]}"; do
  is_installed "$package" &&
    skip "$package is already installed here and this test will not replace it; remove it first (apt-get remove $package)"
done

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
    run_dpkg -r "${packages[@]}" || run_dpkg --purge --force-all "${packages[@]}" || cat "$work/dpkg.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Build in a folder of the build's own that holds only what the packages
# ship, as `make package` does in build-package/.
mapfile -t debs < <(bash "$source_dir/scripts/package.sh" --build "$build_dir/package-build" "$work/package")
arch=$(dpkg --print-architecture)
carve_deb=$work/package/quillfen-carve_${version}_${arch}.deb
window_deb=$work/package/quillfen_${version}_${arch}.deb
[[ $(printf '%s\n' "${debs[@]}" | sort) == "$(printf '%s\n' "$window_deb" "$carve_deb" | sort)" ]] ||
  fail "scripts/package.sh printed '${debs[*]}', not the two packages $(basename "$carve_deb") and $(basename "$window_deb")"

# lintian: errors fail the test; what else it says stays in the log.
lintian_status=0
# lintian leaves files in TMPDIR; they go with $work.
TMPDIR=$work lintian --fail-on error --display-info "$carve_deb" "$window_deb" >"$work/lintian.log" 2>&1 ||
  lintian_status=$?
echo "lintian (status $lintian_status):"
grep -v 'running with root privileges' "$work/lintian.log" || echo "  no tags"
((lintian_status == 0)) || fail "lintian found errors"

# Dependencies: the carver needs no Qt; the window needs Qt and nothing of ours.
for deb in "$carve_deb" "$window_deb"; do
  echo "$(dpkg-deb -f "$deb" Package): Depends: $(dpkg-deb -f "$deb" Depends)"
  [[ $(dpkg-deb -f "$deb" Depends) == *"libc6 ("* ]] || fail "$(basename "$deb"): Depends lacks libc6"
done
[[ $(dpkg-deb -f "$carve_deb" Depends) != *qt* ]] || fail "quillfen-carve depends on Qt: $(dpkg-deb -f "$carve_deb" Depends)"
[[ $(dpkg-deb -f "$window_deb" Depends) == *libqt6widgets6* ]] || fail "quillfen's Depends lacks libqt6widgets6"
[[ $(dpkg-deb -f "$window_deb" Depends) != *quillfen* ]] || fail "quillfen depends on quillfen-carve"

# Contents: each file in the package that should hold it, and no other.
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "/", $6); print $6 }' | sort; }
carve_files=$(files_of "$carve_deb")
expected=$(printf '%s\n' /usr/bin/quillfen-carve /usr/share/man/man1/quillfen-carve.1.gz \
  /usr/share/bash-completion/completions/quillfen-carve \
  /usr/share/doc/quillfen-carve/copyright /usr/share/doc/quillfen-carve/changelog.gz | sort)
[[ $carve_files == "$expected" ]] || fail "quillfen-carve holds:
$carve_files
expected:
$expected"
window_files=$(files_of "$window_deb")
for path in /usr/bin/quillfen /usr/share/man/man1/quillfen.1.gz /usr/share/applications/quillfen.desktop \
  /usr/share/icons/hicolor/scalable/apps/quillfen.svg /usr/share/icons/hicolor/48x48/apps/quillfen.png \
  /usr/share/doc/quillfen/copyright /usr/share/doc/quillfen/changelog.gz; do
  grep -qxF "$path" <<<"$window_files" || fail "quillfen lacks $path"
done
unexpected=$(grep -vE '^/usr/(bin/quillfen|share/man/man1/quillfen\.1\.gz|share/applications/quillfen\.desktop|share/icons/hicolor/[^/]+/apps/quillfen\.(png|svg)|share/doc/quillfen/(copyright|changelog\.gz))$' \
  <<<"$window_files" || true)
[[ -z $unexpected ]] || fail "quillfen holds files of no concern to the window: $unexpected"

# Install
installed=1
run_dpkg -i "$carve_deb" "$window_deb" || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }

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
expected=$(printf '1\t1000\t%s\t%s\tcomplete\n2\t%s\t%s\t%s\tcomplete' \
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
[[ $(ls "$work/out") == $'1.ogg\n2.ogg\nreport.jsonl\nreport.xml' ]] || fail "unexpected files in the output folder: $(ls "$work/out")"

# The installed window where there is no display: one line and status 1.
status=0
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 5 /usr/bin/quillfen 2>&1 >/dev/null) || status=$?
((status == 1)) && [[ $message == *quillfen-carve* ]] ||
  fail "/usr/bin/quillfen without a display exited with $status and said: $message"

# Desktop entry and manual pages, where the desktop and man look for them.
desktop-file-validate /usr/share/applications/quillfen.desktop || fail "the installed desktop entry does not validate"
for page in "${packages[@]}"; do
  found=$(man -w "$page" 2>&1) ||
    fail "man -w $page finds no page ($found); does a dpkg path-exclude in /etc/dpkg/dpkg.cfg.d drop /usr/share/man?"
  [[ $found == /usr/share/man/man1/$page.1.gz ]] || fail "man -w $page found $found, not the packaged page"
done

# Remove
run_dpkg -r "${packages[@]}" || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
installed=0
for package in "${packages[@]}"; do
  [[ ! -e /usr/bin/$package ]] || fail "/usr/bin/$package is still there after dpkg -r"
  ! is_installed "$package" || fail "$package is still installed after dpkg -r"
done
echo "debian packages: built, checked by lintian, installed, used and removed"
