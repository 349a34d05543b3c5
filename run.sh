#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it as the calling user, from the directory
# this command was given in (the trace log NEPI.Log goes there). The program reaches the devices
# through raw packet sockets, which need the capability CAP_NET_RAW. The program never holds it: a
# small helper of the build does, and opens the sockets for it. When the helper lacks it, this
# command says so and grants it once (scripts/grant-raw-access.sh, through sudo unless run as root).
#   NEP_BRANDING=NepInstallerQV ./run.sh     the other branding
set -euo pipefail
unset CDPATH # "cd" goes where it is told, never to a folder of the caller's CDPATH
start_dir=$PWD
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
scripts/install-deps.sh
# Warnings never stop the build here: a newer compiler may warn where the tested one did not.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DNEP_TESTS=OFF -DNEP_BENCH=OFF -DNEP_WERROR=OFF >/dev/null
cmake --build build/release -j"${NEP_JOBS:-$(nproc)}"
program=$here/build/release/NepInstaller/${NEP_BRANDING:-NepInstaller}

# getcap lives in /usr/sbin, which a normal user's PATH on Debian does not name: without it here the
# check would fail every time and ask for sudo at every start.
getcap=$(PATH="$PATH:/usr/sbin:/sbin" command -v getcap || true)
helper=$here/build/release/NepInstaller/NepRawHelper
if [ -z "$getcap" ] || [[ "$("$getcap" "$helper" 2>/dev/null)" != *cap_net_raw* ]] ||
  [ -n "$("$getcap" "$program" 2>/dev/null)" ]; then
  echo "The program reaches the devices through a small helper that needs raw network access (CAP_NET_RAW)."
  scripts/grant-raw-access.sh build/release
fi

cd "$start_dir"
exec "$program" "$@"
