#!/usr/bin/env bash
# Tries the program on a machine without Wireless Audio Adapters: makes a private network
# namespace in which the device simulator (tests/devsim) plays two devices, one of each protocol
# generation, on one end of a veth link, and starts the program there on the other end, as the
# calling user, on the user's desktop. Everything vanishes when the program is closed. Making the
# namespace and granting the helper need root rights: run as root, or through sudo (asked for
# first); without either it says so and does nothing. This is a way to try the program, not a
# mode of it.
#   NEP_BRANDING=NepInstallerQV scripts/try-with-simulated-devices.sh
set -euo pipefail
unset CDPATH # "cd" goes where it is told, never to a folder of the caller's CDPATH

if [ "${1:-}" = "--inside-namespace" ]; then
  # Second half, as root inside the new network and mount namespace.
  shift
  program=$1 devsim=$2 uid=$3 gid=$4 workdir=$5
  shift 5
  # /sys shows the network namespace of whoever mounted it: a sysfs of this namespace, so the
  # program sees the links made here.
  mount -t sysfs sysfs /sys
  ip link set lo up
  ip link add nep0 type veth peer name sim0
  ip link set nep0 up
  ip link set sim0 up
  "$devsim" \
    --device "mac=00:07:F5:12:34:A1,if=sim0,name=Living Room,ip=192.168.1.21,protocol=v16,fw=2.3,hw=2.1,boot=1.0,date=20081001,newfw=2.4" \
    --device "mac=00:07:F5:12:34:B2,if=sim0,name=Attic,ip=192.168.1.22,protocol=older0,fw=1.6,hw=1.2,boot=1.0,date=20070315,newfw=1.8" \
    >/dev/null 2>&1 &
  sim=$!
  trap 'kill $sim 2>/dev/null || true' EXIT
  cd "$workdir"
  # The desktop's X socket file stays reachable from the namespace (an abstract socket would not:
  # the X library falls back to the file). The program runs as the user without any capability;
  # it reaches the devices through the build's raw-access helper, as it does on the real network.
  if [ "$uid" -eq 0 ]; then
    env "$@" "$program"
  else
    setpriv --reuid="$uid" --regid="$gid" --init-groups --inh-caps=-all env "$@" "$program"
  fi
  exit 0
fi

here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  echo "No desktop: DISPLAY is not set (on Wayland, the program runs through XWayland)." >&2
  exit 1
fi
# Root rights, first: as root, or through sudo (its password is asked for now).
. "$here/scripts/root-rights.sh"
find_root_rights "try the program with simulated devices"
if [ -n "$no_root" ]; then
  echo "$0: trying the program with simulated devices needs root rights (for a network namespace of its own and" \
    "the helper's grant); you are not root, and $no_root: run it as root from your desktop session," \
    "$(printf 'su -c %q' "$(printf '%q' "$here/scripts/try-with-simulated-devices.sh")"), or ask an administrator for" \
    "sudo rights." >&2
  exit 1
fi
(cd "$here" && scripts/install-deps.sh)
cmake -S "$here" -B "$here/build/try" -DCMAKE_BUILD_TYPE=Release -DNEP_BENCH=OFF >/dev/null
cmake --build "$here/build/try" -j"${NEP_JOBS:-$(nproc)}" --target "${NEP_BRANDING:-NepInstaller}" devsim NepRawHelper
program=$here/build/try/NepInstaller/${NEP_BRANDING:-NepInstaller}
devsim=$here/build/try/tests/devsim/devsim
# The helper holds the raw network access for the program, granted once per build as ./run.sh
# does it (for the user's group; the grant refuses a helper it cannot trust).
getcap=$(PATH="$PATH:/usr/sbin:/sbin" command -v getcap || true)
helper=$here/build/try/NepInstaller/NepRawHelper
if [ "$(id -u)" -ne 0 ] &&
  { [ -z "$getcap" ] || [[ "$("$getcap" "$helper" 2>/dev/null)" != *cap_net_raw* ]] || [ ! -x "$helper" ]; }; then
  (cd "$here" && scripts/grant-raw-access.sh build/try)
fi

# What the program takes from the user's session.
session=("DISPLAY=$DISPLAY" "HOME=$HOME" "PATH=$PATH" "LANG=${LANG:-C.UTF-8}"
  "XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}" "XDG_CONFIG_HOME=${XDG_CONFIG_HOME:-$HOME/.config}")
[ -n "${XDG_RUNTIME_DIR:-}" ] && session+=("XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR")
[ -n "${LC_ALL:-}" ] && session+=("LC_ALL=$LC_ALL")
[ -n "${LC_MESSAGES:-}" ] && session+=("LC_MESSAGES=$LC_MESSAGES")

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Starting ${NEP_BRANDING:-NepInstaller} with two simulated devices (close it to end the trial)."
exec $sudo unshare --net --mount -- "$here/scripts/try-with-simulated-devices.sh" --inside-namespace \
  "$program" "$devsim" "$(id -u)" "$(id -g)" "$PWD" "${session[@]}"
