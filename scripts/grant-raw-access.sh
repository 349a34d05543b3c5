#!/usr/bin/env bash
# Grants raw network access (cap_net_raw+ep) to the raw-access helper of a build, the one small
# file of the system that holds it, for one group only: the helper gets that group and the mode
# 0750, so that only its owner and the group's members may run it. Takes off the programs of that
# build any capability an older build gave them: the programs themselves never hold one. Through
# sudo unless run as root.
#   scripts/grant-raw-access.sh BUILD_DIR [GROUP]     e.g. build/release
#   scripts/grant-raw-access.sh --check BUILD_DIR     only the checks below; grants nothing
# GROUP is by default the primary group of the user who runs this (through sudo: who called sudo).
#
# Nothing is granted to a helper that another user could have put there: the helper and every
# folder above it must belong to root or to that user, and neither the helper nor a folder on the
# way may be writable by its group or by others (a sticky folder such as /tmp aside).
set -euo pipefail
# A CDPATH of the caller's would let "cd build/release" land in another folder of that name, whose
# helper would be granted in place of this build's.
unset CDPATH
check_only=false
if [ "${1:-}" = --check ] && [ $# -eq 2 ]; then
  check_only=true
  shift
elif [ $# -lt 1 ] || [ $# -gt 2 ] || [ "$1" = --check ]; then
  echo "usage: $0 BUILD_DIR [GROUP]" >&2
  echo "       $0 --check BUILD_DIR" >&2
  exit 2
fi
# setcap and getcap live in /usr/sbin, which a normal user's PATH on Debian does not name.
PATH="$PATH:/usr/sbin:/sbin"

# The grant needs root rights: as root, or through sudo (its password is asked for here, before
# anything is done or said). Without either, one line says so, with the command that makes this
# grant as root: it names the caller as the user it is made for, as sudo would.
if ! $check_only && [ "$(id -u)" -ne 0 ]; then
  . "$(dirname "$0")/root-rights.sh"
  find_root_rights "grant raw network access to the raw-access helper"
  if [ -n "$no_root" ]; then
    # The build by its real path, trailing newlines kept (as below).
    build=$(cd "$1" 2>/dev/null && pwd -P && echo x) && build=${build%$'\n'x} || build=$1
    as_root_command=$(printf '%q ' env "SUDO_USER=$(id -un)" "SUDO_UID=$(id -u)" "SUDO_GID=$(id -g)" \
      "$(cd "$(dirname "$0")" && pwd -P)/$(basename "$0")" "$build" ${2:+"$2"})
    echo "Granting raw network access to the helper needs root rights; you are not root, and $no_root:" \
      "run this command as root, or ask an administrator to run it: ${as_root_command% }" >&2
    exit 1
  fi
fi

# The user the grant is made for: who called sudo, when that is how this runs.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ -n "${SUDO_UID:-}" ]; then
  user=$SUDO_USER
  user_id=$SUDO_UID
else
  user=$(id -un)
  user_id=$(id -u)
fi
group=${2:-$(id -gn "$user")}
if ! getent group "$group" >/dev/null; then
  echo "$group: no such group; nothing was granted" >&2
  exit 1
fi

trusted=root
[ "$user_id" -ne 0 ] && trusted="root or $user"
refuse() {
  echo "$1" >&2
  if $check_only; then
    echo "No raw-access helper is run from there." >&2
    exit 1
  fi
  echo "Nothing was granted: raw network access goes only to a helper that no one but $trusted can" \
    "have put there or can replace. Build in a folder of your own, or grant as the user who owns" \
    "the build (through sudo)." >&2
  exit 1
}

# Every folder by its real path: a symbolic link on the way cannot point the grant elsewhere once
# it has been checked.
# The "x" keeps the trailing newlines of a folder's name, which command substitution drops.
folder=$(cd "$1" 2>/dev/null && cd NepInstaller 2>/dev/null && pwd -P && echo x) || folder=
folder=${folder%$'\n'x}
helper=$folder/NepRawHelper
if [ -z "$folder" ] || { [ ! -e "$helper" ] && [ ! -L "$helper" ]; }; then
  echo "$1/NepInstaller/NepRawHelper: no raw-access helper there; build first" >&2
  exit 1
fi
# A name with a newline or another control character prints as another folder's name: every
# message, and any tool that reads paths by lines, would point somewhere else. The bytes are read
# the same in every locale: the path must be well-formed UTF-8 without C0 controls, DEL and C1
# controls (C2 80 to C2 9F). A byte that is no part of well-formed UTF-8 is refused as well: a lone
# byte 80 to 9F is a C1 control to a terminal. A check that cannot run refuses too.
printable_path() {
  local printable='\A(?:[\x20-\x7e]|\xc2[\xa0-\xbf]|[\xc3-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]'
  printable+='|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}'
  printable+='|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2})*+\z'
  LC_ALL=C grep -qzP -- "$printable" < <(printf '%s' "$1")
}
if ! printable_path "$folder"; then
  refuse "$(LC_ALL=C printf '%q' "$helper"): this path holds a newline or another control character, or bytes that are not UTF-8."
fi
# The file itself, never where a link of that name points.
if [ -L "$helper" ] || [ ! -f "$helper" ]; then
  refuse "$helper: this is no file of its own (a symbolic link, or no regular file)."
fi
# Owned by root or by the user and not writable by its group or others; a folder may be when it
# is sticky (then nobody may rename or remove another's entry).
check() {
  local path=$1 kind=$2 owner mode
  owner=$(stat -c %u -- "$path")
  mode=$(stat -c %a -- "$path")
  if [ "$owner" -ne 0 ] && [ "$owner" -ne "$user_id" ]; then
    refuse "$path: this $kind belongs to the user $(id -nu "$owner" 2>/dev/null || echo "$owner"), not to $trusted."
  fi
  if [ "$kind" = folder ] && (((8#$mode & 8#022) != 0 && (8#$mode & 8#1000) == 0)); then
    refuse "$path: this folder may be written by other users (mode $mode)."
  fi
  # What another user may write into is theirs, whatever the mode it gets now.
  if [ "$kind" = file ] && (((8#$mode & 8#022) != 0)); then
    refuse "$path: this file may be written by other users (mode $mode)."
  fi
}
check "$helper" file
# Another name of the same file would lie in a folder nobody has checked.
links=$(stat -c %h -- "$helper")
if [ "$links" -ne 1 ]; then
  refuse "$helper: this file has other names (hard links) elsewhere."
fi
# Up the real path one component at a time, by parameter expansion: nothing on the way may change
# the name of the folder checked next.
dir=$folder
while :; do
  check "$dir" folder
  [ "$dir" = / ] && break
  dir=${dir%/*}
  [ -n "$dir" ] || dir=/
done

if $check_only; then exit 0; fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
for program in "$folder/NepInstaller" "$folder/NepInstallerQV"; do
  if [ -f "$program" ] && [ -n "$(getcap "$program" 2>/dev/null)" ]; then
    echo "Taking off the capability an older build gave $program"
    as_root setcap -r "$program"
  fi
done
# Mode and group come first: a new group takes off any capability the file held, and at no moment
# may anyone outside the group run a helper that holds one.
echo "Letting only the group $group run the raw-access helper: chmod 0750, chgrp $group $helper"
as_root chmod 0750 "$helper"
as_root chgrp "$group" "$helper"
echo "Granting raw network access to the raw-access helper alone: setcap cap_net_raw+ep $helper"
as_root setcap cap_net_raw+ep "$helper"
