#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need (scripts/packages.txt).
# Idempotent: packages already present are not asked for again, and the package lists are fetched
# only when one is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mapfile -t packages < <(sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$here/packages.txt")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Installing needs root rights: as root, or through sudo (asked for here, before anything is said).
# Without either, one line says so, with the command that installs them as root.
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
  . "$here/root-rights.sh"
  find_root_rights "install the missing Debian packages"
  if [ -n "$no_root" ]; then
    echo "Missing Debian packages: ${missing[*]}. Installing them needs root rights; you are not root, and" \
      "$no_root: run this command as root, or ask an administrator to run it:" \
      "apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
