#!/usr/bin/env bash
# The engine and quillfen-carve cross-built for 64-bit ARM (arm64) with
# Debian's g++-aarch64-linux-gnu in ARM64_BUILD_DIR, and the engine's tests
# run there under qemu-user: proof that the engine builds and runs on a
# processor without the x86 kernels. quillfen-carve's own tests start it as
# a child process, which qemu-user does not follow; it is only started once
# to show that it runs. With ARM64_JUNIT=FILE the tests' outcome is also
# written as a JUnit report.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ARM64_BUILD_DIR:-build-arm64}
jobs=${JOBS:-$(nproc)}
triplet=aarch64-linux-gnu

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$triplet.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_WINDOW=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs" --target engine_tests quillfen-carve | { grep -vE '^\[ *[0-9]+%\]' || true; }
qemu-aarch64 -L "/usr/$triplet" "$build_dir/cli/quillfen-carve" --version
junit=()
[[ -z ${ARM64_JUNIT:-} ]] || junit=(--output-junit "$ARM64_JUNIT")
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" -L engine "${junit[@]}"
