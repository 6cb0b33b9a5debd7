#!/usr/bin/env bash
# Cross-builds quillfen.exe and quillfen-carve.exe for 32-bit and 64-bit
# Windows with mingw-w64, checks that they need no DLL beyond the system's
# own, and packs each pair with a short README and the licence:
#   WIN32_BUILD_DIR/quillfen-VERSION-win32.zip
#   WIN64_BUILD_DIR/quillfen-VERSION-win64.zip
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}

# The DLLs that every Windows has; a program that needs any other would not
# start from a plain copy.
system_dlls='^(kernel32|user32|gdi32|comdlg32|shell32|ole32|advapi32|msvcrt|shlwapi|comctl32)\.dll$'

# Builds one flavour into BUILD_DIR with TOOLCHAIN and packs it as ARCH;
# PROCESSOR is what its README says the processor needs, if anything (\n
# starts a line).
pack() {
  local build_dir=$1 toolchain=$2 arch=$3 triplet=$4 processor=$5
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" -j "$jobs" --target quillfen quillfen-carve | { grep -vE '^\[ *[0-9]+%\]' || true; }

  local version stage zip program dll
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
  stage="$build_dir/zip/quillfen-$version-$arch"
  zip="$(cd "$build_dir" && pwd)/quillfen-$version-$arch.zip"
  rm -rf "$build_dir/zip" "$zip"
  mkdir -p "$stage"
  for program in quillfen quillfen-carve; do
    "$triplet-strip" -o "$stage/$program.exe" "$(find "$build_dir" -name "$program.exe" -not -path '*/zip/*' | head -1)"
    while read -r dll; do
      if ! grep -qiE "$system_dlls" <<<"$dll"; then
        echo "windows: $program.exe ($arch) needs $dll, which Windows does not have" >&2
        exit 1
      fi
    done < <("$triplet-objdump" -p "$stage/$program.exe" | sed -n 's/^\s*DLL Name: //p')
  done
  sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@PROCESSOR@/$processor/" \
    "$source_dir/packaging/windows-readme.txt" |
    sed 's/$/\r/' >"$stage/README.txt"
  local licence
  licence=$(find "$source_dir" -maxdepth 1 -iname 'LICENSE*' -o -maxdepth 1 -iname 'COPYING*' | head -1)
  if [[ -n $licence ]]; then
    sed 's/$/\r/' "$licence" >"$stage/LICENSE.txt"
  else
    echo "windows: no LICENSE file at the top of the source tree; the zip goes without one" >&2
  fi
  (cd "$build_dir/zip" && zip -qr -X "$zip" "quillfen-$version-$arch")
  echo "$zip"
}

# The 32-bit programs are built for SSE2 (cmake/mingw-i686.cmake).
pack "${WIN32_BUILD_DIR:-build-win32}" mingw-i686.cmake win32 i686-w64-mingw32 \
  "\\nThese 32-bit programs need a processor with SSE2 (Pentium 4, Athlon 64\\nor any later one)."
pack "${WIN64_BUILD_DIR:-build-win64}" mingw-x86_64.cmake win64 x86_64-w64-mingw32 ""
