#!/usr/bin/env bash
# scripts/check-deps.sh BUILD_DIR
#
# Keeps scripts/packages.txt whole: fails, naming the package, when the build in BUILD_DIR read a
# system file of a Debian package that the list neither names nor pulls in (as a Depends or
# Pre-Depends, followed recursively) through a package it names. A fresh machine has only what the
# list installs, so such a build passes here and breaks there.
#
# The files the build read: the headers in the compiler's dependency files (*.o.d), the tools and
# libraries on the compile, link and custom-command lines (-lNAME as the compiler finds it), the
# CMake modules and config packages read at configure time (CMAKE_MAKEFILE_DEPENDS; Qt 6 and GTest
# come as config packages), the compilers and CMake's own programs in CMakeCache.txt, and the
# pkg-config modules found with everything they require.
#
# The base system is allowed without a listing: packages marked Essential or of priority
# "required", and all they depend on. Debian installs those everywhere, even in its smallest
# container images (debootstrap --variant=minbase), so no list needs to name them. Priority
# "important" and lower (iproute2, for one) are not on such images and must be listed.
#
# NEP_PACKAGES_FILE names another list (to see what the check says about a shortened one). The
# package of every file is cached in BUILD_DIR/check-deps.cache until the dpkg database changes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || {
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
}
build=$(cd "$1" && pwd)
list=${NEP_PACKAGES_FILE:-$here/packages.txt}
cache=$build/check-deps.cache
[ -f "$build/CMakeCache.txt" ] || {
  echo "check-deps: $build holds no CMake build" >&2
  exit 2
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- 1. Every system file the build read. --------------------------------------------------------
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
{
  find "$build" -name '*.o.d' -exec cat {} +
  find "$build" \( -name link.txt -o -name flags.make -o -name build.make -o -name 'AutogenInfo.json' \) \
    -exec cat {} +
  sed -n '/^set(CMAKE_MAKEFILE_DEPENDS/,/^ *)/p' "$build/CMakeFiles/Makefile.cmake"
  # From the cache the programs CMake itself runs and the libraries pkg-config named. Most other
  # paths there were only found, not used: FindOpenGL notes libGLU.so, and CMake notes llvm-nm or
  # ld.lld where they happen to be installed. What the build runs or links is on its command lines.
  sed -n -E 's/^(CMAKE_(C|CXX)_COMPILER|CMAKE_MAKE_PROGRAM|CMAKE_COMMAND|CMAKE_CTEST_COMMAND|PKG_CONFIG_EXECUTABLE|pkgcfg_lib_[^:]*):[A-Z]*=//p' \
    "$build/CMakeCache.txt"
} | tr -s ' \t\\";,()' '\n' >"$work/tokens"

{
  grep '^/' "$work/tokens" || true
  # Libraries named by -lNAME: the file the compiler driver finds for each.
  for lib in $(sed -n 's/^-l\([A-Za-z0-9_.+-]*\)$/\1/p' "$work/tokens" | sort -u); do
    for file in "lib$lib.so" "lib$lib.a"; do
      found=$("$cxx" -print-file-name="$file")
      if [ "$found" != "$file" ]; then
        echo "$found"
        break
      fi
    done
  done
  # pkg-config modules found at configure time, with the modules they require.
  mods=$(sed -n 's/^[A-Za-z0-9_]*_MODULE_NAME:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' '\n')
  seen=" "
  while [ -n "$mods" ]; do
    next=""
    for mod in $mods; do
      case "$seen" in *" $mod "*) continue ;; esac
      seen="$seen$mod "
      pkg-config --path "$mod" 2>/dev/null || true
      next="$next $(pkg-config --print-requires --print-requires-private "$mod" 2>/dev/null | awk '{print $1}')"
    done
    mods=$(echo "$next" | xargs)
  done
} | grep -E '^/(usr|lib|lib32|lib64|libx32|bin|sbin)/' | sort -u >"$work/raw" || true

# Lexically normal (the compiler writes /usr/lib/gcc/.../../../../include/...); regular files only.
: >"$work/files"
if [ -s "$work/raw" ]; then
  xargs -d '\n' realpath -s -m -- <"$work/raw" | sort -u | while IFS= read -r f; do
    [ -f "$f" ] && echo "$f"
  done >"$work/files"
fi

# --- 2. The package of each file (cached while the dpkg database stays as it is). ---------------
stamp="# dpkg $(stat -c '%Y %s' /var/lib/dpkg/status)"
if [ ! -f "$cache" ] || [ "$(head -n 1 "$cache")" != "$stamp" ]; then
  echo "$stamp" >"$cache"
fi
awk -F '\t' 'NR == FNR { if (FNR > 1) known[$1] = 1; next } !($0 in known)' "$cache" "$work/files" >"$work/new"

if [ -s "$work/new" ]; then
  # Where dpkg may have recorded a file: the path itself, its alias across the merged /usr (a
  # package installs /lib/x86_64-linux-gnu/libc.so.6 and the linker reads /usr/lib/...), and the
  # same two for the file a symbolic link leads to (/usr/bin/c++ -> /etc/alternatives -> g++-12).
  xargs -d '\n' realpath -m -- <"$work/new" >"$work/resolved"
  paste "$work/new" "$work/resolved" | awk -F '\t' '
    function alias(f) {
      if (f ~ /^\/usr\/(lib|lib32|lib64|libx32|bin|sbin)\//) return substr(f, 5)
      if (f ~ /^\/(lib|lib32|lib64|libx32|bin|sbin)\//) return "/usr" f
      return f
    }
    { print $1 "\t" $1 "\t" alias($1) "\t" $2 "\t" alias($2) }' >"$work/candidates"
  # One dpkg-query for all of them; exact paths (no wildcards) are looked up, not searched.
  cut -f 2- "$work/candidates" | tr '\t' '\n' | sort -u | sed 's/[][*?\\]/\\&/g' |
    xargs -d '\n' dpkg-query -S -- 2>/dev/null | grep -v '^diversion by' >"$work/owners" || true
  awk -F '\t' '
    NR == FNR { i = index($0, ": /"); if (i) owner[substr($0, i + 2)] = substr($0, 1, i - 1); next }
    {
      pkgs = "-"
      for (c = 2; c <= NF; ++c) if ($c in owner) { pkgs = owner[$c]; break }
      gsub(/:[a-z0-9]+/, "", pkgs)
      gsub(/, /, ",", pkgs)
      print $1 "\t" pkgs
    }' "$work/owners" "$work/candidates" >>"$cache"
fi

# --- 3. The packages a fresh machine has: the list, the base system, and all they depend on. -----
sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$list" >"$work/listed"
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}, ${Depends}\n' \
  >"$work/installed"
awk -F '\t' '
  function names(text, out,    n, parts, k, name) {
    # "a (>= 1) | b:any, c" -> a b c: every alternative counts; versions and architectures go.
    gsub(/\([^)]*\)/, "", text)
    gsub(/\|/, ",", text)
    n = split(text, parts, ",")
    for (k = 1; k <= n; ++k) {
      name = parts[k]
      gsub(/[[:space:]]/, "", name)
      sub(/:.*/, "", name)
      if (name != "") out[name] = 1
    }
  }
  NR == FNR { queue[++tail] = $1; next }
  $1 ~ /^.i/ {
    installed[$2] = 1
    deps[$2] = $6
    if ($3 == "yes" || $4 == "required") queue[++tail] = $2
    delete provided
    names($5, provided)
    for (v in provided) providers[v] = providers[v] " " $2
  }
  END {
    for (head = 1; head <= tail; ++head) {
      p = queue[head]
      if (p in allowed) continue
      if (p in installed) allowed[p] = 1
      n = split(providers[p], via, " ")
      for (k = 1; k <= n; ++k) queue[++tail] = via[k]
      if (!(p in installed)) continue
      delete wanted
      names(deps[p], wanted)
      for (w in wanted) queue[++tail] = w
    }
    for (p in allowed) print p
  }' "$work/listed" "$work/installed" >"$work/allowed"

# --- 4. Every file read must come from one of them. ----------------------------------------------
awk -F '\t' '
  FILENAME == ARGV[1] { allowed[$1] = 1; next }
  FILENAME == ARGV[2] { read[$1] = 1; next }
  FNR == 1 || !($1 in read) { next }
  {
    ++files
    if ($2 == "-") { print "stray\t" $1; next }
    n = split($2, pkgs, ",")
    ok = 0
    for (k = 1; k <= n; ++k) if (pkgs[k] in allowed) ok = 1
    if (!ok && !(pkgs[1] in missing)) missing[pkgs[1]] = $1
  }
  END {
    for (p in missing) print "missing\t" p "\t" missing[p]
    print "files\t" files + 0
  }' "$work/allowed" "$work/files" "$cache" | sort >"$work/verdict"

shown=${list#"$PWD"/}
if grep -q '^missing' "$work/verdict"; then
  echo "check-deps: the build read files of packages that $shown does not name, nor any package it names depends on:"
  awk -F '\t' '$1 == "missing" { printf "  %s  (for one, %s)\n", $2, $3 }' "$work/verdict"
fi
if grep -q '^stray' "$work/verdict"; then
  echo "check-deps: the build read files that no Debian package installed:"
  awk -F '\t' '$1 == "stray" { print "  " $2 }' "$work/verdict"
fi
grep -q '^\(missing\|stray\)' "$work/verdict" && exit 1
echo "check-deps: $(awk -F '\t' '$1 == "files" { print $2 }' "$work/verdict") system files read, all from $shown and the packages they need"
