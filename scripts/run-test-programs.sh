#!/usr/bin/env bash
# scripts/run-test-programs.sh [BUILD_DIR [ROUNDS]]
#
# Runs every GoogleTest program of the build whole (all its tests in one process, as a developer
# runs it), ROUNDS times (default 3), the rounds after the first with --gtest_shuffle. CTest starts
# one process per test and so never sees a test that depends on what an earlier one left behind.
# A program also fails here when it leaves something behind: files in its temporary directory or
# its working directory, or shared-memory blocks of its name (the test programs give theirs the
# suffix ".test<pid>").
# NEP_GTEST_FLAGS adds GoogleTest flags (e.g. --gtest_filter=...).
set -uo pipefail
build=${1:-build/test}
rounds=${2:-3}
failed=()
while IFS= read -r program; do
  name=$(basename "$program")
  dir=$(dirname "$program")
  for round in $(seq 1 "$rounds"); do
    flags=()
    [ "$round" -gt 1 ] && flags+=(--gtest_shuffle --gtest_random_seed=0)
    log=$(mktemp)
    tmp=$(mktemp -d)
    before=$(ls -A "$dir")
    (cd "$dir" && TMPDIR=$tmp exec "./$name" "${flags[@]}" ${NEP_GTEST_FLAGS:-}) >"$log" 2>&1 &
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
    rm -rf "$log" "$tmp"
    ls /dev/shm | grep "\.test$pid\$" | sed 's|^|/dev/shm/|' | xargs -r rm -f
  done
done < <(find "$build/tests" -type f -name '*_test' -perm -u+x | sort)
[ ${#failed[@]} -eq 0 ] && exit 0
echo "failed: ${failed[*]}"
exit 1
