#!/usr/bin/env bash
# Writes two sample firmware containers (*.vkd) for trying the program with the simulated devices
# of scripts/try-with-simulated-devices.sh: one for hardware 2 (the V16 device "Living Room") and
# one with CNE data and image for hardware 1 (the older device "Attic"). Their contents are random
# bytes behind a valid header: for the simulator only, never for a real device.
#   scripts/make-sample-containers.sh [DIR]      (default: the current directory)
set -euo pipefail
dir=${1:-.}
mkdir -p "$dir"

# One byte, written through its octal escape.
byte() { printf "\\$(printf '%03o' "$1")"; }
le16() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
zeros() { head -c "$1" /dev/zero; }

# container FILE DATE SW_MAJOR SW_MINOR HW_ID MAX_REVISION IMAGE_OFFSET IMAGE_SIZE CNE_OFFSET CNE_SIZE
container() {
  local file=$1 date=$2 swmajor=$3 swminor=$4 hwid=$5 maxrev=$6 imgoff=$7 imgsize=$8 cneoff=$9 cnesize=${10}
  local end=$((imgoff + imgsize + 1))
  [ $((cneoff + cnesize + 1)) -gt $end ] && end=$((cneoff + cnesize + 1))
  {
    zeros 8
    printf '%s' "$date"
    zeros 8
    le32 "$swmajor"
    le32 "$swminor"
    le16 "$hwid"
    le16 "$maxrev"
    zeros 12
    le32 "$imgoff"; le32 0; le32 "$imgsize"; le32 0
    zeros 16
    le32 "$cneoff"; le32 0; le32 "$cnesize"; le32 0
    head -c $((end - 96)) /dev/urandom
  } >"$file"
  echo "$file: hardware $hwid (revisions up to $maxrev), software $swmajor.$swminor of $date, $end bytes"
}

container "$dir/sample-hw2-v2.4.vkd" 20090115 2 4 2 3 96 200000 0 0
container "$dir/sample-hw1-v1.8.vkd" 20080620 1 8 1 2 $((96 + 4000 + 16)) 100000 96 4000
