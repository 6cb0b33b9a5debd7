#!/usr/bin/env bash
# Runs a Windows program under wine, in a prefix of Quillfen's own, which is
# made on first use (once per machine). The test builds use this as their
# emulator, so that ctest runs the Windows tests as it runs any other.
#   scripts/wine.sh [--win32|--win64] PROGRAM.exe [ARGUMENTS...]
#   scripts/wine.sh [--win32|--win64] --prefix
#                                only makes the prefix and starts its server
# --win32, the default, goes through Debian's wine, which prefers its 32-bit
# loader, in ~/.cache/quillfen/wine. --win64 starts
# the 64-bit loader itself, in a 64-bit prefix of its own
# (~/.cache/quillfen/wine64): it is what runs where the kernel runs no 32-bit
# programs, and there Debian's wine would still pick the 32-bit loader.
set -euo pipefail

arch=win32
case ${1:-} in
  --win32 | --win64) arch=${1#--} && shift ;;
esac

# Where HOME is unset (env -i), a tilde still gives the user's home, from
# the password database.
home=${HOME:-~}
cache=${XDG_CACHE_HOME:-$home/.cache}/quillfen
if [[ $arch == win64 ]]; then
  export WINEPREFIX=${QUILLFEN_WINE64PREFIX:-$cache/wine64}
  export WINEARCH=win64
  # The loader starts further programs (wineboot's helpers, a child
  # process) through WINELOADER, and its server through WINESERVER.
  export WINELOADER=/usr/lib/wine/wine64
  export WINESERVER=/usr/lib/wine/wineserver64
  wine=("$WINELOADER")
  wineserver=("$WINESERVER")
else
  export WINEPREFIX=${QUILLFEN_WINEPREFIX:-$cache/wine}
  wine=(wine)
  wineserver=(wineserver)
fi
# Wine names Unix files in the character set of the locale, which without
# LANG (C or POSIX) is ASCII: no name in another script could be made. So
# every program runs in C.UTF-8, whatever the caller's locale.
export LC_ALL=C.UTF-8
export WINEDEBUG=${WINEDEBUG:--all,err+module}
# No Mono or Gecko installers: there is no network, and nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Makes the prefix where it is missing, and starts its server where none
# runs, together with wine's own background programs. Those are started here,
# with no output to inherit: started by a test, they would hold on to its
# pipes, and whoever reads them (ctest, test discovery) would wait for as
# long as the server lives. One caller at a time.
make_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock -w 300 9 || { echo "wine.sh: timed out waiting for $WINEPREFIX.lock" >&2; exit 1; }
  if [[ ! -f "$WINEPREFIX/.quillfen-ready" ]]; then
    "${wineserver[@]}" -k >/dev/null 2>&1 9>&- || true
    rm -rf "$WINEPREFIX"
    "${wine[@]}" wineboot --init >/dev/null 2>&1 </dev/null 9>&- || true
    "${wineserver[@]}" -w 9>&-
    [[ -f "$WINEPREFIX/system.reg" ]] || { echo "wine.sh: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
    # Wine draws "MS Sans Serif" and "Fixedsys" only from the prefix's own
    # font folder.
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    touch "$WINEPREFIX/.quillfen-ready"
  fi
  # A server that lingers five minutes after its last program, since
  # starting one costs seconds; where one runs already, this one ends at once.
  # (Nothing started here may inherit the lock.)
  if "${wineserver[@]}" -p300 >/dev/null 2>&1 </dev/null 9>&-; then
    "${wine[@]}" wineboot >/dev/null 2>&1 </dev/null 9>&- || true
  fi
  exec 9>&-
}

make_ready
[[ "${1:-}" == "--prefix" ]] && exit 0
exec "${wine[@]}" "$@"
