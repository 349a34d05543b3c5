#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it as the calling user, from the directory
# this command was given in (the trace log NEPI.Log goes there). The program reaches the devices
# through raw packet sockets, which need the capability CAP_NET_RAW. The program never holds it: a
# small helper of the build does, and opens the sockets for it. When the helper lacks it, this
# command says so and grants it once (scripts/grant-raw-access.sh, through sudo unless run as root),
# to the caller's primary group, or to NEP_GROUP. The grant needs root rights: without them (not
# root, no sudo) this command says what to have done and starts nothing.
#   NEP_BRANDING=NepInstallerQV ./run.sh     the other branding
#   NEP_GROUP=nep ./run.sh                   the helper granted to the group nep (README)
#   NEP_JOBS=2 ./run.sh                      fewer parallel build jobs (default: all processors)
set -euo pipefail
unset CDPATH # "cd" goes where it is told, never to a folder of the caller's CDPATH
start_dir=$PWD
here=$(cd "$(dirname "$0")" && pwd -P)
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
# A helper (or a program) that another user could have put there is never started: the grant's
# checks of the folders above it, whether or not it is granted already.
if ! scripts/grant-raw-access.sh --check build/release; then
  echo "$0: the program was not started." >&2
  exit 1
fi
# The grant leaves the helper with the capability, the mode 0750 and a group.
grant=(scripts/grant-raw-access.sh build/release ${NEP_GROUP:+"$NEP_GROUP"})
if [ -z "$getcap" ] || [[ "$("$getcap" "$helper" 2>/dev/null)" != *cap_net_raw* ]] ||
  [ "$(stat -c %a "$helper")" != 750 ] || [ -n "$("$getcap" "$program" 2>/dev/null)" ] ||
  { [ -n "${NEP_GROUP:-}" ] && [ "$(stat -c %G "$helper")" != "$NEP_GROUP" ]; }; then
  # The grant needs root rights: as root, or through sudo (asked for here, before anything is said).
  . scripts/root-rights.sh
  find_root_rights "grant raw network access to the raw-access helper"
  if [ -n "$no_root" ]; then
    # The command that makes the grant as root, for this user as sudo would.
    command=$(printf '%q ' env "SUDO_USER=$(id -un)" "SUDO_UID=$(id -u)" "SUDO_GID=$(id -g)" "$here/${grant[0]}" \
      "$here/${grant[1]}" "${grant[@]:2}")
    echo "$0: the raw-access helper of this build needs raw network access granted, which needs root rights;" \
      "you are not root, and $no_root: run this command as root, or ask an administrator to run it, then" \
      "start ./run.sh again: ${command% }" >&2
    exit 1
  fi
  echo "The program reaches the devices through a small helper that needs raw network access (CAP_NET_RAW)."
  if ! "${grant[@]}"; then
    echo "$0: raw network access was not granted (see above); the program was not started." >&2
    exit 1
  fi
elif [ ! -x "$helper" ]; then
  # Granted for a group this user is not in (and to a helper of another owner): granting again
  # would shut out that group.
  group=$(stat -c %G "$helper")
  owner=$(stat -c %U "$helper")
  if [ "$owner" = "$(id -un)" ]; then
    echo "Only the group $group may run the raw-access helper of this build, and you are not in it:" \
      "ask to be added to it, or grant it to a group of yours with" \
      "scripts/grant-raw-access.sh build/release GROUP. The program starts without raw network access." >&2
  else
    # Only the helper's owner may grant it anew: the script refuses a helper of anyone else.
    echo "Only the group $group may run the raw-access helper of this build, and you are not in it:" \
      "ask $owner or an administrator to add you to it (then log in again), or, with sudo rights, build a" \
      "copy of your own. The program starts without raw network access." >&2
  fi
fi

cd "$start_dir"
exec "$program" "$@"
