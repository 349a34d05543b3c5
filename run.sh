#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it. Raw network access needs root or the
# capability CAP_NET_RAW on the program (see README.md).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DNEP_TESTS=OFF -DNEP_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
program=build/release/NepInstaller/${NEP_BRANDING:-NepInstaller}
if [ -x "$program" ]; then
  exec "$program" "$@"
fi
echo "Built the libraries; the program itself is not part of this build yet."
