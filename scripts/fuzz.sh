#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a folder of their own and runs
# each for SECONDS (default 60) with a fixed seed, on a copy of the seed
# corpus. Fails when a target finds anything; the crashing input is left in
# the build folder's artifacts/ folder.
#
# Usage: scripts/fuzz.sh [SECONDS]    (FUZZ_BUILD_DIR, default build-fuzz)
# With FUZZ_JUNIT=FILE it also writes the outcome as a JUnit report, one test
# case per target, as ctest does its tests.
set -euo pipefail

seconds=${1:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(search_walk_fuzzer run_scan_fuzzer unpack_fuzzer)
seed=3533

# Configured on every run, so that a target added since the folder was
# made is known to its build.
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLFEN_FUZZ=ON -DQUILLFEN_WINDOW=OFF -DQUILLFEN_CLI=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}" | { grep -vE '^\[ *[0-9]+%\]' || true; }
for target in "${targets[@]}"; do
  [[ -x "$build_dir/tests/fuzz/$target" ]] || { echo "fuzz: $target was not built (is the compiler clang?)"; exit 1; }
done

# One target per core at a time: on two cores they run side by side.
# A whole run writes files, so its inputs are kept smaller: a few streams
# each are enough to reach every way a run can end, and two 512-byte
# clusters with the first byte to put a file's fragments out of order.
max_len() {
  case $1 in
    run_scan_fuzzer) echo 1280 ;;
    # Containers of a few small streams, and what they unpack to.
    unpack_fuzzer) echo 4096 ;;
    *) echo 8192 ;;
  esac
}

run_target() {
  local target=$1 work="$build_dir/fuzz/$1"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  cp "$source_dir"/tests/fuzz/corpus/* "$work/corpus/"
  "$build_dir/tests/fuzz/$target" -seed=$seed -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$target")" -dict="$source_dir/tests/fuzz/ogg.dict" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1
}

echo "fuzz: running ${targets[*]} for ${seconds} s each (seed $seed)"
pids=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
done

passed=0
failed=0
cases=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build_dir/fuzz/$target/log"
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((status == 0)); then
    passed=$((passed + 1))
    cases+=("<testcase name=\"$target\" status=\"run\"/>")
    echo "fuzz: $target passed: ${runs:-?} runs, no findings"
  else
    failed=$((failed + 1))
    cases+=("<testcase name=\"$target\" status=\"fail\"><failure message=\"status $status\"/></testcase>")
    echo "fuzz: $target FAILED after ${runs:-?} runs; log $log, input in $build_dir/fuzz/$target/artifacts/"
    grep -v '^#' "$log" | tail -40
  fi
done
echo "fuzz: $passed passed, $failed failed"
if [[ -n ${FUZZ_JUNIT:-} ]]; then
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuite name=\"fuzzing\" tests=\"${#targets[@]}\" failures=\"$failed\">"
    printf '  %s\n' "${cases[@]}"
    echo '</testsuite>'
  } >"$FUZZ_JUNIT"
fi
((failed == 0))
