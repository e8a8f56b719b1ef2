#!/usr/bin/env bash
# The legacy component and its instruction-set libraries export VORB_Main and
# names of the legacy namespaces only (a namespace path of plain names that
# reaches `legacy`: sonaro::legacy::..., SSE2::legacy::...; with their
# vtables, type information, guard variables and thunks). Any other name
# could be bound by, or bind to, the current component in one process.
#   check_legacy_exports.sh <shared library>...
set -u
if [ $# -eq 0 ]; then
  echo "usage: $0 <shared library>..." >&2
  exit 2
fi

failures=0
for lib in "$@"; do
  if [ ! -f "$lib" ]; then
    echo "$lib: not found" >&2
    failures=$((failures + 1))
    continue
  fi
  names=$(nm -D --defined-only --format=posix "$lib" | awk '{print $1}') || {
    echo "$lib: nm failed" >&2
    failures=$((failures + 1))
    continue
  }
  count=$(printf '%s\n' "$names" | grep -c .)
  bad=$(printf '%s\n' "$names" | awk '
    # Reads the mangled nested name from position i of s; true when one of
    # its plain components, after the first, is "legacy".
    function nested_legacy(s, i,    n, len, id, parts) {
      if (substr(s, i, 1) != "N") return 0
      i++
      while (substr(s, i, 1) ~ /[KVrRO]/) i++
      parts = 0
      while (substr(s, i, 1) ~ /[0-9]/) {
        len = 0
        while (substr(s, i, 1) ~ /[0-9]/) { len = len * 10 + substr(s, i, 1); i++ }
        id = substr(s, i, len)
        i += len
        if (id == "legacy" && parts > 0) return 1
        parts++
      }
      return 0
    }
    function legacy_name(s,    rest) {
      if (s !~ /^_Z/) return 0
      rest = substr(s, 3)
      # vtable, VTT, type information and its name, guard variable
      if (rest ~ /^(TV|TT|TI|TS|GV)/) rest = substr(rest, 3)
      # thunks: h<offset>_ and v<offset>_<offset>_
      else if (rest ~ /^Th/) sub(/^Thn?[0-9]+_/, "", rest)
      else if (rest ~ /^Tv/) sub(/^Tvn?[0-9]+_n?[0-9]+_/, "", rest)
      # an entity local to a function: the function names it
      if (rest ~ /^Z/) rest = substr(rest, 2)
      return nested_legacy(rest, 1)
    }
    $0 == "VORB_Main" { next }
    # the linker marks of the image itself
    $0 == "_init" || $0 == "_fini" || $0 == "__bss_start" || $0 == "_edata" || $0 == "_end" { next }
    !legacy_name($0) { print }')
  if [ -n "$bad" ]; then
    n=$(printf '%s\n' "$bad" | grep -c .)
    echo "$lib: $n of $count exported names outside the legacy namespaces:" >&2
    printf '%s\n' "$bad" | head -20 | c++filt | sed 's/^/  /' >&2
    failures=$((failures + 1))
  else
    echo "$lib: $count exported names, all legacy or VORB_Main"
  fi
done
[ $failures -eq 0 ]
