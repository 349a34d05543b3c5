#!/usr/bin/env bash
# Grants raw network access (cap_net_raw+ep) to the raw-access helper of a build, the one small
# file of the system that holds it, and takes off the programs of that build any capability an
# older build gave them: the programs themselves never hold one. Through sudo unless run as root.
#   scripts/grant-raw-access.sh BUILD_DIR        e.g. build/release
set -euo pipefail
# A CDPATH of the caller's would let "cd build/release" land in another folder of that name, whose
# helper would be granted in place of this build's.
unset CDPATH
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
helper=$build/NepInstaller/NepRawHelper
if [ ! -x "$helper" ] || [ -L "$helper" ]; then
  echo "$helper: no raw-access helper there; build first" >&2
  exit 1
fi
# setcap and getcap live in /usr/sbin, which a normal user's PATH on Debian does not name.
PATH="$PATH:/usr/sbin:/sbin"
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
for program in "$build/NepInstaller/NepInstaller" "$build/NepInstaller/NepInstallerQV"; do
  if [ -f "$program" ] && [ -n "$(getcap "$program" 2>/dev/null)" ]; then
    echo "Taking off the capability an older build gave $program"
    as_root setcap -r "$program"
  fi
done
echo "Granting raw network access to the raw-access helper alone: setcap cap_net_raw+ep $helper"
as_root setcap cap_net_raw+ep "$helper"
