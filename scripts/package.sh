#!/usr/bin/env bash
# Builds the Debian package from a configured and built build folder and
# prints the package's path as the last line of standard output.
# Usage: scripts/package.sh BUILD_DIR [PACKAGE_DIR]
# PACKAGE_DIR, where the package is written, defaults to BUILD_DIR.
set -euo pipefail

if (($# < 1 || $# > 2)); then
  echo "usage: $0 BUILD_DIR [PACKAGE_DIR]" >&2
  exit 2
fi

build_dir=$(cd "$1" && pwd)
package_dir=${2:-$build_dir}
mkdir -p "$package_dir"
package_dir=$(cd "$package_dir" && pwd)

if [[ ! -f "$build_dir/CPackConfig.cmake" ]]; then
  echo "package: $build_dir holds no CPackConfig.cmake; configure and build it first" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# cpack runs the install rules into a staging folder, then dpkg-shlibdeps
# works out the library dependencies of the programs it finds there.
if ! (cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake -B "$package_dir") >"$log" 2>&1; then
  cat "$log" >&2
  echo "package: cpack failed" >&2
  exit 1
fi

deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$log" | tail -n 1)
if [[ -z "$deb" || ! -f "$deb" ]]; then
  cat "$log" >&2
  echo "package: cpack named no .deb file" >&2
  exit 1
fi
echo "$deb"
