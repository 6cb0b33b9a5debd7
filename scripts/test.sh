#!/usr/bin/env bash
# The test stages, after the Makefile has built BUILD_DIR:
#   tests      every test of the normal build;
#   sanitized  the engine's and quillfen-carve's tests again, built with
#              AddressSanitizer and UBSan in ASAN_BUILD_DIR (without the
#              window, and without the packaging tests, which would install
#              a sanitized package);
#   fuzzing    each fuzz target for FUZZ_SECONDS with a fixed seed
#              (scripts/fuzz.sh);
#   arm64      the engine's tests and quillfen-carve cross-built for arm64 in
#              ARM64_BUILD_DIR, the tests run under qemu-user
#              (scripts/arm64.sh);
#   windows    the engine's and quillfen-carve's tests built for Windows and
#              run under wine, and the Win32 window driven under Xvfb and
#              wine: the i686 build in WIN32_BUILD_DIR where this machine
#              runs 32-bit programs; where it runs only 64-bit ones, the i686
#              build is built but not run, and the x86_64 build in
#              WIN64_BUILD_DIR is tested under 64-bit wine instead
#              (scripts/windows_arch.sh; QUILLFEN_WINDOWS_ARCH overrides).
#
#   scripts/test.sh [STAGE...]     every stage when none is named
#
# Runs every stage named even when one fails, saying how long each took,
# then prints one summary line per stage and a last line "N passed, N
# failed", and fails if anything did.
# Each stage's result comes from its exit status and from the JUnit report
# its tests write; a stage left out says why and counts neither way.
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-build}
asan_build_dir=${ASAN_BUILD_DIR:-build-asan}
fuzz_build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
fuzz_seconds=${FUZZ_SECONDS:-60}
win32_build_dir=${WIN32_BUILD_DIR:-build-win32}
win64_build_dir=${WIN64_BUILD_DIR:-build-win64}
arm64_build_dir=${ARM64_BUILD_DIR:-build-arm64}
jobs=${JOBS:-$(nproc)}
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT

source "$source_dir/scripts/windows_arch.sh"

summary=()
total_passed=0
total_failed=0

# Prints "PASSED FAILED SKIPPED" from a JUnit report: each <testcase> by its
# status, as ctest writes it ("run", "fail", "notrun", "disabled").
junit_counts() {
  python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as tree

statuses = [case.get("status") for case in tree.parse(sys.argv[1]).getroot().iter("testcase")]
passed, failed = statuses.count("run"), statuses.count("fail")
print(passed, failed, len(statuses) - passed - failed)
EOF
}

summarise() {  # summarise STAGE TEXT
  summary+=("$(printf '%-31s %s' "$1:" "$2")")
}

# Adds a stage's result to the totals and the summary: the counts of its
# JUnit report, and one failure more where the stage failed but no test
# did (a build, a crash of ctest itself); a stage that wrote no report
# failed.
record() {  # record STAGE STATUS REPORT
  local stage=$1 status=$2 report=$3 passed=0 failed=1 skipped=0 text
  if [[ -s $report ]] && read -r passed failed skipped < <(junit_counts "$report"); then
    text="$passed passed, $failed failed"
    ((skipped == 0)) || text="$text ($skipped skipped)"
    if ((status != 0 && failed == 0)); then
      failed=1
      text="$text, but the stage failed (status $status)"
    fi
  else
    passed=0 failed=1
    text="no tests ran (status $status)"
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summarise "$stage" "$text"
}

# A stage that only builds: a failed build counts as one failure.
record_build() {  # record_build STAGE STATUS WHY_NOT_RUN
  if (($2 == 0)); then
    summarise "$1" "built; not run ($3)"
  else
    total_failed=$((total_failed + 1))
    summarise "$1" "build failed (status $2)"
  fi
}

record_not_run() {  # record_not_run STAGE WHY
  summarise "$1" "not run ($2)"
}

# Builds with progress lines left out: what remains are warnings and errors.
build() {  # build BUILD_DIR [CMAKE --build ARGUMENTS...]
  cmake --build "$1" -j "$jobs" "${@:2}" | { grep -vE '^\[ *[0-9]+%\]' || true; }
}

# Runs a build folder's tests and writes their JUnit report.
run_ctest() {  # run_ctest BUILD_DIR REPORT [CTEST ARGUMENTS...]
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j "$jobs" --output-junit "$2" "${@:3}"
}

stage_tests() {
  echo "== tests ($build_dir)"
  run_ctest "$build_dir" "$reports/tests.xml"
  record "tests ($build_dir)" $? "$reports/tests.xml"
}

# Built with -O1, as the sanitizers' documentation advises, and line tables
# only (-g1), all that their reports' stack traces use: half the compiling
# of -O2 -g (270 s of processor time against 526 s), the tests 5 % slower.
stage_sanitized() {
  echo "== sanitized tests ($asan_build_dir: AddressSanitizer, UBSan)"
  cmake -S "$source_dir" -B "$asan_build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DQUILLFEN_SANITIZE=ON -DQUILLFEN_WINDOW=OFF >/dev/null &&
    build "$asan_build_dir" &&
    run_ctest "$asan_build_dir" "$reports/sanitized.xml" -LE packaging
  record "sanitized ($asan_build_dir)" $? "$reports/sanitized.xml"
}

stage_fuzzing() {
  echo "== fuzzing (${fuzz_seconds} s per target)"
  FUZZ_BUILD_DIR=$fuzz_build_dir FUZZ_JUNIT=$reports/fuzzing.xml bash "$source_dir/scripts/fuzz.sh" "$fuzz_seconds"
  record "fuzzing ($fuzz_build_dir)" $? "$reports/fuzzing.xml"
}

configure_windows() {  # configure_windows BUILD_DIR TOOLCHAIN
  cmake -S "$source_dir" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
}

# Builds one Windows build and runs its tests and the window check under
# wine in the prefix for its word size.
windows_tests() {  # windows_tests STAGE BUILD_DIR TOOLCHAIN WINE_ARCH
  local stage=$1 dir=$2 report=$reports/${4}.xml
  echo "== $stage ($dir: the tests and the window under wine and Xvfb)"
  configure_windows "$dir" "$3" &&
    bash "$source_dir/scripts/wine.sh" "--$4" --prefix &&
    build "$dir" &&
    run_ctest "$dir" "$report"
  record "$stage" $? "$report"
}

stage_arm64() {
  echo "== arm64 ($arm64_build_dir: cross-built, the engine's tests under qemu)"
  ARM64_BUILD_DIR=$arm64_build_dir ARM64_JUNIT=$reports/arm64.xml JOBS=$jobs bash "$source_dir/scripts/arm64.sh"
  record "arm64 (under qemu)" $? "$reports/arm64.xml"
}

stage_windows() {
  find_windows_arch || {
    total_failed=$((total_failed + 1))
    summarise windows "failed (QUILLFEN_WINDOWS_ARCH=$QUILLFEN_WINDOWS_ARCH is not auto, win32 or win64)"
    return
  }
  case $windows_arch in
    win32)
      windows_tests "windows i686" "$win32_build_dir" mingw-i686.cmake win32
      ;;
    win64)
      # The 32-bit build still shows its own compile and link errors.
      echo "== windows i686 ($win32_build_dir: built only, since $windows_arch_reason)"
      configure_windows "$win32_build_dir" mingw-i686.cmake && build "$win32_build_dir"
      record_build "windows i686" $? "$windows_arch_reason"
      windows_tests "windows x86_64 (under wine64)" "$win64_build_dir" mingw-x86_64.cmake win64
      ;;
    none)
      echo "== windows: not run, since $windows_arch_reason"
      record_not_run windows "$windows_arch_reason"
      ;;
  esac
}

# Every stage, in the order `make test` runs them; each is a function
# stage_NAME above that records its own result.
all_stages=(tests sanitized fuzzing arm64 windows)
stages=("$@")
((${#stages[@]} > 0)) || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  if [[ " ${all_stages[*]} " != *" $stage "* ]]; then
    echo "test.sh: no stage \"$stage\"; the stages are: ${all_stages[*]}" >&2
    exit 2
  fi
done
for stage in "${stages[@]}"; do
  start=$SECONDS
  "stage_$stage"
  echo "$stage took $((SECONDS - start)) s"
done

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
((total_failed == 0))
