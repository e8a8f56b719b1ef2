#!/usr/bin/env bash
# Every file compiled for the legacy generation opens the profile: each
# named namespace that one of its sources, or a header of the engine they
# include, opens at file scope starts with SONARO_PROFILE_BEGIN. Otherwise
# its names would be the current generation's, and a program or process
# holding both would merge or cross-bind them.
#   check_legacy_profile.sh <repository root> <file listing the sources>
# The component interface (the platform's records and interfaces) is the
# same for both generations and stays outside the profile, as do the
# specializations of Eigen's storage (Eigen's names, the same in both).
set -u
root=$1
list=$2
interface="sorvik1/recognition_interfaces.h sorvik1/recognition_result.h sonaro/core/eigen_checked_resize.h"

declare -A seen=()
queue=()
while IFS= read -r src; do
  [ -n "$src" ] && queue+=("${src#"$root"/}")
done <"$list"
if [ ${#queue[@]} -eq 0 ]; then
  echo "no legacy sources listed in $list" >&2
  exit 1
fi

failures=0
checked=0
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  [ -n "${seen[$file]+x}" ] && continue
  seen[$file]=1
  case " $interface " in *" $file "*) continue ;; esac
  if [ ! -f "$root/$file" ]; then
    echo "listed source not found: $file" >&2
    failures=$((failures + 1))
    continue
  fi
  checked=$((checked + 1))
  # A named namespace opened at file scope and the line after it.
  while IFS= read -r hit; do
    echo "$file: namespace without the profile: $hit" >&2
    failures=$((failures + 1))
  done < <(awk '
    opened { if ($0 !~ /^SONARO_PROFILE_BEGIN$/) print FNR - 1 ": " previous; opened = 0 }
    /^namespace [A-Za-z_][A-Za-z0-9_:]* \{/ { opened = 1; previous = $0 }
    END { if (opened) print FNR ": " previous }' "$root/$file")
  while IFS= read -r inc; do
    case "$inc" in sonaro/* | sorvik0/* | sorvik1/*) queue+=("$inc") ;; esac
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$root/$file")
done

echo "$checked files checked, $failures without the profile"
[ $failures -eq 0 ]
