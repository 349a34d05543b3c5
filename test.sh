#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs all tests:
# the fuzz targets for a bounded time each, then the GoogleTest suites under CTest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/test -DNEP_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$jobs"

# libFuzzer targets over the parsers of frames, payloads and containers (clang).
fuzz_seconds=${NEP_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ] && [ -n "$(ls tests/fuzz/*_fuzz.cpp 2>/dev/null)" ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DNEP_FUZZ=ON -DNEP_TESTS=OFF -DNEP_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/fuzz -j"$jobs"
  pids=()
  for target in build/fuzz/tests/fuzz/*_fuzz; do
    name=$(basename "$target")
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    [ -d "tests/fuzz/corpus/$name" ] && cp -n tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" >"build/fuzz/$name.log" 2>&1 &
    pids+=("$!:$name")
  done
  failed=0
  for entry in "${pids[@]}"; do
    if ! wait "${entry%%:*}"; then
      echo "fuzz target ${entry#*:} found a fault:"; tail -n 40 "build/fuzz/${entry#*:}.log"; failed=1
    else
      echo "fuzz target ${entry#*:}: no fault in ${fuzz_seconds}s"
    fi
  done
  [ "$failed" -eq 0 ] || exit 1
fi

ctest --test-dir build/test -j"$jobs" --output-on-failure --timeout 900
