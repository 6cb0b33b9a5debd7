#!/usr/bin/env bash
# Runs a Windows program under wine, in Quillfen's own wine prefix, which is
# made on first use (once per machine). The test builds use this as their
# emulator, so that ctest runs the Windows tests as it runs any other.
#   scripts/wine.sh PROGRAM.exe [ARGUMENTS...]
#   scripts/wine.sh --prefix     only makes the prefix and starts its server
# Keeps one wine server alive for a while after the last program ends, since
# starting one costs seconds.
set -euo pipefail

export WINEPREFIX=${QUILLFEN_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quillfen/wine}
export WINEDEBUG=${WINEDEBUG:--all,err+module}
# No Mono or Gecko installers: there is no network, and nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

make_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock -w 300 9 || { echo "wine.sh: timed out waiting for $WINEPREFIX.lock" >&2; exit 1; }
  if [[ ! -f "$WINEPREFIX/.quillfen-ready" ]]; then
    rm -rf "$WINEPREFIX"
    wine wineboot --init >/dev/null 2>&1 || true
    wineserver -w
    [[ -f "$WINEPREFIX/system.reg" ]] || { echo "wine.sh: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
    # Wine draws "MS Sans Serif" and "Fixedsys" only from the prefix's own
    # font folder.
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    touch "$WINEPREFIX/.quillfen-ready"
  fi
  exec 9>&-
}

[[ -f "$WINEPREFIX/.quillfen-ready" ]] || make_prefix
# Starts a server that lingers 60 s after its last client; where one is
# running already, this one ends at once.
wineserver -p60 >/dev/null 2>&1 || true

[[ "${1:-}" == "--prefix" ]] && exit 0
exec wine "$@"
