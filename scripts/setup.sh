#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Quillfen.
# Idempotent: asks apt only for packages that are not installed yet.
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
  qt6-base-dev
  clang
  libclang-rt-14-dev
  sound-theme-freedesktop
  desktop-file-utils
  dpkg-dev
  file
  man-db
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
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# 32-bit wine needs the i386 architecture's packages.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
