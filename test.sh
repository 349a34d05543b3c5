#!/usr/bin/env bash
# Checks the house style, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs all tests: the fuzz targets for a bounded time each, then the GoogleTest suites under
# CTest. After each build, scripts/check-deps.sh makes sure the build read nothing that a fresh
# machine would lack (scripts/packages.txt).
# NEP_FUZZ_SECONDS: time per fuzz target (default 30, 0 skips them); NEP_RELEASE_CHECK=0 skips
# the Release builds that only look for warnings; NEP_JOBS: parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

# The house style (.clang-format) first: a tree that fails it fails before the long build. A
# clang-format that fails for another reason (a style file it cannot read) fails the check too.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  style_log=$(mktemp)
  style_status=0
  git ls-files -z '*.cpp' '*.cc' '*.h' '*.hpp' | xargs -0 -r clang-format --dry-run -Werror >"$style_log" 2>&1 ||
    style_status=$?
  mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$style_log" |
    sort -u)
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "These files are not in the house style; run clang-format -i on them:"
    printf '  %s\n' "${unformatted[@]}"
    rm -f "$style_log"
    exit 1
  elif [ "$style_status" -ne 0 ]; then
    echo "The house style could not be checked:"
    head -n 20 "$style_log"
    rm -f "$style_log"
    exit 1
  fi
  rm -f "$style_log"
else
  echo "Not a git checkout: the house style is not checked."
fi

jobs=${NEP_JOBS:-$(nproc)}
# All builds treat warnings as errors (NEP_WERROR): the tree stays free of them.
cmake -S . -B build/test -DNEP_SANITIZE=ON -DNEP_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$jobs"
scripts/check-deps.sh build/test

# Release builds of everything (product, tests, benchmarks) with both compilers, warnings as
# errors, built and never run: gcc's optimiser at -O3 raises warnings that the sanitizer build
# above never sees, and clang refuses code that gcc takes. About 16 CPU-minutes together (some 2.5
# minutes on 8 processors, against 3.5 for the build above); NEP_RELEASE_CHECK=0 leaves them out.
if [ "${NEP_RELEASE_CHECK:-1}" != 0 ]; then
  cmake -S . -B build/rel-gcc -DCMAKE_BUILD_TYPE=Release -DNEP_WERROR=ON >/dev/null
  cmake --build build/rel-gcc -j"$jobs"
  scripts/check-deps.sh build/rel-gcc
  # binutils' ar, as for the fuzz targets below.
  fresh=()
  grep -qs 'CMAKE_AR "/usr/bin/ar"' build/rel-clang/CMakeFiles/*/CMakeCXXCompiler.cmake || fresh=(--fresh)
  CC=clang CXX=clang++ cmake "${fresh[@]}" -S . -B build/rel-clang -DCMAKE_BUILD_TYPE=Release -DNEP_WERROR=ON \
    -DCMAKE_AR=/usr/bin/ar -DCMAKE_RANLIB=/usr/bin/ranlib >/dev/null
  cmake --build build/rel-clang -j"$jobs"
  scripts/check-deps.sh build/rel-clang
fi

# libFuzzer targets over the parsers of frames, payloads and containers (clang).
fuzz_seconds=${NEP_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ] && [ -n "$(ls tests/fuzz/*_fuzz.cpp 2>/dev/null)" ]; then
  # Archived with binutils' ar, as on a fresh machine, even where LLVM's own tools are installed
  # (CMake would take those); a build tree that chose otherwise before is configured afresh once.
  fresh=()
  grep -qs 'CMAKE_AR "/usr/bin/ar"' build/fuzz/CMakeFiles/*/CMakeCXXCompiler.cmake || fresh=(--fresh)
  CC=clang CXX=clang++ cmake "${fresh[@]}" -S . -B build/fuzz -DNEP_FUZZ=ON -DNEP_WERROR=ON -DNEP_TESTS=OFF -DNEP_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_AR=/usr/bin/ar -DCMAKE_RANLIB=/usr/bin/ranlib >/dev/null
  cmake --build build/fuzz -j"$jobs"
  scripts/check-deps.sh build/fuzz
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

status=0
ctest --test-dir build/test -j"$jobs" --output-on-failure --timeout 900 || status=$?

# The skipped tests, each with the first line of its reason: CTest says only "Skipped". Read from
# CTest's log of the run, in which each test's output stands whole between its "Output:" line and
# "<end of output>", with GoogleTest's "file:line: Skipped" line before the reason.
log=build/test/Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  skipped=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; output = 0; taking = 0; skip = 0; next }
    /^Output:$/ { output = 1; next }
    /^<end of output>$/ { output = 0; next }
    output && /: Skipped$/ { taking = 1; next }
    output && taking && /^\[  SKIPPED \]/ { taking = 0; next }
    output && taking && reason == "" && NF > 0 { reason = $0; next }
    !output && /^Skip regular expression found in output/ { skip = 1; next }
    !output && /^"[^"]*" end time: / && skip { print "  " name ": " (reason == "" ? "(no reason given)" : reason); skip = 0 }
  ' "$log" | LC_ALL=C tr -d '\000-\010\013-\037\177' | sort)
  if [ -n "$skipped" ]; then
    echo "Skipped tests, each with its reason:"
    echo "$skipped"
  fi
fi
exit "$status"
