# Which Windows build this machine can test under wine; sourced by
# scripts/test.sh. Finds out by starting wine's loaders, not from the
# packages installed: whether a kernel runs 32-bit programs at all is up to
# its build and its boot options, and an i386 package installs either way.
#
#   find_windows_arch [LOADER32 [LOADER64]]
#
# sets windows_arch to
#   win32  the 32-bit loader runs: the i686 build is tested;
#   win64  only the 64-bit loader runs: the i686 build can only be built,
#          and the x86_64 build is tested;
#   none   neither runs;
# and windows_arch_reason to why the i686 build is not tested (empty for
# win32). QUILLFEN_WINDOWS_ARCH=win32 or win64 makes the choice without
# asking the loaders; auto, or nothing, asks them. Returns 1, having said
# why, when QUILLFEN_WINDOWS_ARCH has any other value.

# Starts PROGRAM --version; where it does not run, sets loader_failure to
# the system's reason, e.g. "Exec format error".
loader_runs() {
  local output
  # The reason in the C locale, so that it can be told apart.
  if output=$(export LC_ALL=C && "$1" --version 2>&1 >/dev/null); then
    return 0
  fi
  output=$(head -1 <<<"$output")
  loader_failure=${output##*: }
  [[ -n $loader_failure ]] || loader_failure="it ended with an error"
  return 1
}

find_windows_arch() {
  local loader32=${1:-/usr/lib/wine/wine} loader64=${2:-/usr/lib/wine/wine64}
  local choice=${QUILLFEN_WINDOWS_ARCH:-auto}
  windows_arch_reason=""
  case $choice in
    win32)
      windows_arch=win32
      return 0
      ;;
    win64)
      windows_arch=win64
      windows_arch_reason="QUILLFEN_WINDOWS_ARCH=win64"
      return 0
      ;;
    auto) ;;
    *)
      echo "QUILLFEN_WINDOWS_ARCH is \"$choice\"; it takes auto, win32 or win64" >&2
      return 1
      ;;
  esac

  local loader_failure
  if loader_runs "$loader32"; then
    windows_arch=win32
    return 0
  fi
  if [[ $loader_failure == "Exec format error" ]]; then
    windows_arch_reason="this kernel runs no 32-bit programs: $loader_failure"
  else
    windows_arch_reason="32-bit wine does not run: $loader32: $loader_failure"
  fi
  if loader_runs "$loader64"; then
    windows_arch=win64
  else
    windows_arch=none
    windows_arch_reason="$windows_arch_reason; 64-bit wine does not run either: $loader64: $loader_failure"
  fi
}
