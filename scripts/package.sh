#!/usr/bin/env bash
# Builds the Debian packages quillfen-carve and quillfen from a build folder
# and prints each package's path on a line of its own: the only lines on
# standard output. What the build says goes to standard error.
#
# Usage: scripts/package.sh [--build] BUILD_DIR [PACKAGE_DIR]
#   --build      first configure BUILD_DIR for the packages alone (no tests,
#                no benchmark, Debian's hardening flags) and build it; without
#                it, BUILD_DIR must be configured and built already.
#   PACKAGE_DIR  where the packages are written; defaults to BUILD_DIR.
set -euo pipefail

build=0
if [[ ${1:-} == --build ]]; then
  build=1
  shift
fi
if (($# < 1 || $# > 2)); then
  echo "usage: $0 [--build] BUILD_DIR [PACKAGE_DIR]" >&2
  exit 2
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
if ((build)); then
  {
    if [[ ! -f "$1/CMakeCache.txt" ]]; then
      # Debian's flags with every hardening feature; CMake takes them from
      # the environment at the first configure.
      export DEB_BUILD_MAINT_OPTIONS=hardening=+all
      CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
        cmake -S "$source_dir" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    fi
    cmake --build "$1" -j "${JOBS:-$(nproc)}" | { grep -vE '^\[ *[0-9]+%\]' || true; }
  } >&2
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

# cpack runs each component's install rules into a staging folder of its
# own, then dpkg-shlibdeps works out the library dependencies of the
# programs it finds there.
if ! (cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake -B "$package_dir") >"$log" 2>&1; then
  cat "$log" >&2
  echo "package: cpack failed" >&2
  exit 1
fi

mapfile -t debs < <(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$log")
if ((${#debs[@]} == 0)); then
  cat "$log" >&2
  echo "package: cpack named no .deb file" >&2
  exit 1
fi
for deb in "${debs[@]}"; do
  [[ -f $deb ]] || { echo "package: cpack named $deb, which is not there" >&2; exit 1; }
done
printf '%s\n' "${debs[@]}"
