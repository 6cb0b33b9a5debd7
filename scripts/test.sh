#!/usr/bin/env bash
# Everything `make test` runs, after the Makefile has built BUILD_DIR:
#   1. every test of the normal build;
#   2. the engine's and quillfen-carve's tests again, built with
#      AddressSanitizer and UBSan in ASAN_BUILD_DIR (without the window, and
#      without the packaging tests, which would install a sanitized package);
#   3. each fuzz target for FUZZ_SECONDS with a fixed seed (scripts/fuzz.sh);
#   4. the engine's tests built for arm64 in ARM64_BUILD_DIR and run under
#      qemu (scripts/arm64.sh);
#   5. the engine's and quillfen-carve's tests built for 32-bit Windows in
#      WIN32_BUILD_DIR and run under wine, and the Win32 window driven under
#      Xvfb and wine.
# Runs every stage even when one fails, then prints one summary and fails
# if anything did.
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-build}
asan_build_dir=${ASAN_BUILD_DIR:-build-asan}
fuzz_seconds=${FUZZ_SECONDS:-60}
win32_build_dir=${WIN32_BUILD_DIR:-build-win32}
jobs=${JOBS:-$(nproc)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

summary=()
total_passed=0
total_failed=0

# Adds a stage's result to the summary, from its ctest summary line or its
# "fuzz: N passed, M failed" line; a stage that printed neither failed.
record() {
  local stage=$1 status=$2 log=$3 line passed=0 failed=1
  if line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1) && [[ -n $line ]]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of .*/\1/' <<<"$line")
    passed=$(($(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line") - failed))
  elif line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed' "$log" | tail -1) && [[ -n $line ]]; then
    line=${line#fuzz: }
    passed=$(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$line")
    failed=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")
  else
    line="no tests ran (status $status)"
  fi
  if ((status != 0 && failed == 0)); then
    failed=1
    line="$line, but the stage failed (status $status)"
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summary+=("$(printf '%-28s %s' "$stage:" "$line")")
}

echo "== tests ($build_dir)"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" 2>&1 | tee "$logs/tests"
record "tests ($build_dir)" "${PIPESTATUS[0]}" "$logs/tests"

echo "== sanitized tests ($asan_build_dir: AddressSanitizer, UBSan)"
{
  cmake -S "$source_dir" -B "$asan_build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFEN_SANITIZE=ON \
    -DQUILLFEN_WINDOW=OFF >/dev/null &&
    cmake --build "$asan_build_dir" -j "$jobs" | { grep -vE '^\[ *[0-9]+%\]' || true; } &&
    ctest --test-dir "$asan_build_dir" --output-on-failure -j "$jobs" -LE packaging
} 2>&1 | tee "$logs/sanitized"
record "sanitized ($asan_build_dir)" "${PIPESTATUS[0]}" "$logs/sanitized"

echo "== fuzzing (${fuzz_seconds} s per target)"
bash "$source_dir/scripts/fuzz.sh" "$fuzz_seconds" 2>&1 | tee "$logs/fuzz"
record "fuzzing" "${PIPESTATUS[0]}" "$logs/fuzz"

echo "== arm64 tests (${ARM64_BUILD_DIR:-build-arm64}: cross-built, the engine's tests under qemu)"
arm64_start=$SECONDS
bash "$source_dir/scripts/arm64.sh" 2>&1 | tee "$logs/arm64"
record "arm64 (${ARM64_BUILD_DIR:-build-arm64})" "${PIPESTATUS[0]}" "$logs/arm64"
echo "arm64 tests took $((SECONDS - arm64_start)) s"

echo "== Windows tests ($win32_build_dir: i686 under wine, the window under Xvfb)"
windows_start=$SECONDS
{
  cmake -S "$source_dir" -B "$win32_build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    bash "$source_dir/scripts/wine.sh" --prefix &&
    cmake --build "$win32_build_dir" -j "$jobs" | { grep -vE '^\[ *[0-9]+%\]' || true; } &&
    ctest --test-dir "$win32_build_dir" --output-on-failure -j "$jobs"
} 2>&1 | tee "$logs/windows"
record "windows ($win32_build_dir)" "${PIPESTATUS[0]}" "$logs/windows"
echo "Windows tests took $((SECONDS - windows_start)) s"

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
((total_failed == 0))
