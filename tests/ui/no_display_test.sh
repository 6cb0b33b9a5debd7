#!/usr/bin/env bash
# Starts the window program where there is no display: it says so in one line
# on standard error that names quillfen-carve, and exits with 1 (not Qt's
# abort, 134). Gives up after 5 s, should a window open after all.
# Usage: no_display_test.sh QUILLFEN_PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 5 "$program" >"$work/out" 2>"$work/err" || status=$?

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
((status == 1)) || fail "exited with $status, not 1 (124: still running after 5 s)"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "standard error is not one line: $(cat "$work/err")"
grep -q 'quillfen-carve' "$work/err" || fail "standard error does not name quillfen-carve: $(cat "$work/err")"
[[ ! -s $work/out ]] || fail "standard output is not empty: $(cat "$work/out")"
((failures == 0)) || exit 1
echo "without a display: $(cat "$work/err")"
