#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Quillfen.
# Idempotent: asks apt only for packages that are not installed yet.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libogg-dev
  libcli11-dev
  nlohmann-json3-dev libfuse3-dev
  qt6-base-dev
  clang libclang-rt-14-dev
  sound-theme-freedesktop
  vorbis-tools opus-tools flac speex
  ripgrep
  desktop-file-utils dpkg-dev file man-db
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
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
