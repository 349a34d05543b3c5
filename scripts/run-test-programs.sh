#!/usr/bin/env bash
# scripts/run-test-programs.sh [BUILD_DIR [ROUNDS]]
#
# Runs every GoogleTest program of the build whole (all its tests in one process, as a developer
# runs it), ROUNDS times (default 3), the rounds after the first with --gtest_shuffle. CTest starts
# one process per test and so never sees a test that depends on what an earlier one left behind.
# The programs are those that CTest runs, whatever their names.
# A program also fails here when it leaves something behind: files in its temporary directory or
# its working directory, or shared-memory blocks of its name (the test programs give theirs the
# suffix ".test<pid>"). Each run has a runtime directory of its own (XDG_RUNTIME_DIR), as in a
# desktop session: without one Qt makes "runtime-<user>" in the temporary directory.
# NEP_GTEST_FLAGS adds GoogleTest flags (e.g. --gtest_filter=...).
set -uo pipefail
build=${1:-build/test}
rounds=${2:-3}
failed=()
mapfile -t programs < <(ctest --test-dir "$build" -N -V 2>/dev/null |
  sed -n 's/^[0-9][0-9]*: Test command: \([^ ]*\).*/\1/p' | sort -u)
built=0
for program in "${programs[@]}"; do [ -x "$program" ] && built=1; done
if [ ${#programs[@]} -eq 0 ] || [ "$built" -eq 0 ]; then
  echo "run-test-programs: no test program is built in $build; run ./test.sh first (it builds them there)" >&2
  exit 2
fi
for program in "${programs[@]}"; do
  name=$(basename "$program")
  dir=$(dirname "$program")
  for round in $(seq 1 "$rounds"); do
    flags=()
    [ "$round" -gt 1 ] && flags+=(--gtest_shuffle --gtest_random_seed=0)
    log=$(mktemp)
    tmp=$(mktemp -d)
    runtime=$(mktemp -d)
    before=$(ls -A "$dir")
    (cd "$dir" && TMPDIR=$tmp XDG_RUNTIME_DIR=$runtime exec "./$name" "${flags[@]}" ${NEP_GTEST_FLAGS:-}) >"$log" 2>&1 &
    pid=$!
    wait "$pid"
    status=$?
    left=$(
      find "$tmp" -mindepth 1 -maxdepth 1
      comm -13 <(echo "$before") <(ls -A "$dir") | sed "s|^|$dir/|"
      ls /dev/shm | grep "\.test$pid\$" | sed 's|^|/dev/shm/|'
    )
    if [ "$status" -eq 0 ] && [ -z "$left" ]; then
      echo "ok    $name (round $round)"
    else
      echo "FAIL  $name (round $round):"
      grep -E '^\[  FAILED  \]|Failure|Random seed|error:' "$log" | head -n 20 | sed 's/^/      /'
      [ -n "$left" ] && echo "$left" | sed 's/^/      left behind: /'
      failed+=("$name#$round")
    fi
    rm -rf "$log" "$tmp" "$runtime"
    ls /dev/shm | grep "\.test$pid\$" | sed 's|^|/dev/shm/|' | xargs -r rm -f
  done
done
[ ${#failed[@]} -eq 0 ] && exit 0
echo "failed: ${failed[*]}"
exit 1
