#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test, run and
# package Quillfen. Idempotent: asks apt only for packages that are not
# installed yet. Runs apt-get directly as root, otherwise through sudo,
# which must not need a password unless there is a terminal to type it on.
set -euo pipefail

# One package a line, so that additions merge cleanly.
packages=(
  cmake
  g++
  make
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libogg-dev
  libcli11-dev
  nlohmann-json3-dev
  # Digests of the outputs and inputs, and the check of report.xml against
  # the DFXML schema.
  libssl-dev
  libxml2-utils
  libxml2-dev
  # The decoders of compressed data, and the tools that make the tests'
  # containers.
  zlib1g-dev
  liblzma-dev
  libbz2-dev
  libzstd-dev
  gzip
  xz-utils
  bzip2
  zstd
  unzip
  tar
  libfuse3-dev
  qt6-base-dev
  clang
  libclang-rt-14-dev
  # Counts the lines of the engine's functions (tests/structure).
  clang-tidy
  sound-theme-freedesktop
  vorbis-tools
  opus-tools
  flac
  speex
  # File system images of fragmented files for the rejoining's tests.
  dosfstools
  mtools
  e2fsprogs
  ripgrep
  # Merges the reports of many runs in the README's recipe and its test.
  jq
  python3
  desktop-file-utils
  dpkg-dev
  file
  man-db
  lintian
  # Windows: cross compilers, wine to run the tests, an X server and
  # xdotool to drive the window, and what packs the zips and the icon.
  g++-mingw-w64-i686-posix
  g++-mingw-w64-x86-64-posix
  wine
  wine64
  wine32:i386
  fonts-wine
  xvfb
  xdotool
  x11-utils
  zip
  icoutils
  libz-mingw-w64-dev
  # arm64: a cross compiler, and qemu to run the engine's tests.
  g++-aarch64-linux-gnu
  qemu-user
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  needs="setup: installing these packages needs root: ${missing[*]}
setup: run 'make setup' as root, or give this user sudo, or install them yourself:
  sudo apt-get install ${missing[*]}"
  if ! command -v sudo >/dev/null; then
    echo "$needs" >&2
    echo "setup: sudo is not installed" >&2
    exit 1
  fi
  if ! sudo -n true 2>/dev/null; then
    if [[ ! -t 0 ]]; then
      echo "$needs" >&2
      echo "setup: sudo asks for a password, and there is no terminal to type it on" >&2
      exit 1
    fi
    echo "setup: sudo will ask for your password"
  fi
  as_root=(sudo)
fi
# 32-bit wine needs the i386 architecture's packages.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
# env carries the setting through sudo, which would otherwise drop it.
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update -q
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
