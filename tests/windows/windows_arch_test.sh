#!/usr/bin/env bash
# Which Windows build scripts/test.sh tests, from what wine's loaders do when
# started: stand-ins for the loaders that run, that the kernel refuses as it
# refuses a 32-bit program where it runs none (Exec format error), and that
# are missing.
#   windows_arch_test.sh WINDOWS_ARCH_SH
set -uo pipefail

source "${1:?usage: windows_arch_test.sh WINDOWS_ARCH_SH}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=$work/runs
printf '#!/bin/sh\necho wine-8.0\n' >"$runs"
# An ELF header the kernel takes for no format it knows, as it takes an i386
# program on a kernel built without 32-bit support.
refused=$work/refused
{ printf '\177ELF\001\001\001' && head -c 57 /dev/zero; } >"$refused"
missing=$work/missing
chmod +x "$runs" "$refused"

failures=0
# check CHOICE LOADER32 LOADER64 ARCH REASON
check() {
  local windows_arch="" windows_arch_reason=""
  QUILLFEN_WINDOWS_ARCH=$1 find_windows_arch "$2" "$3"
  if [[ $windows_arch == "$4" && $windows_arch_reason == "$5" ]]; then
    echo "ok - $1, ${2##*/} and ${3##*/}: $4 ($5)"
  else
    echo "not ok - $1, ${2##*/} and ${3##*/}: $windows_arch ($windows_arch_reason), expected $4 ($5)"
    failures=$((failures + 1))
  fi
}

check auto "$runs" "$runs" win32 ""
check auto "$refused" "$runs" win64 "this kernel runs no 32-bit programs: Exec format error"
check auto "$missing" "$runs" win64 "32-bit wine does not run: $missing: No such file or directory"
check auto "$refused" "$missing" none \
  "this kernel runs no 32-bit programs: Exec format error; 64-bit wine does not run either: $missing: No such file or directory"
check "" "$refused" "$runs" win64 "this kernel runs no 32-bit programs: Exec format error"
# The override asks no loader.
check win32 "$missing" "$missing" win32 ""
check win64 "$runs" "$runs" win64 "QUILLFEN_WINDOWS_ARCH=win64"

if QUILLFEN_WINDOWS_ARCH=win16 find_windows_arch "$runs" "$runs" 2>"$work/error"; then
  echo "not ok - QUILLFEN_WINDOWS_ARCH=win16 is taken"
  failures=$((failures + 1))
else
  echo "ok - QUILLFEN_WINDOWS_ARCH=win16 is refused: $(cat "$work/error")"
fi

echo "windows_arch: $failures failed"
((failures == 0))
