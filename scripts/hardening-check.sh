#!/usr/bin/env bash
# Reads the ELF of each shipped binary and fails when a hardening feature is missing: PIE,
# full RELRO (GNU_RELRO and BIND_NOW) and the stack protector, each per binary; and, in
# optimised builds, the fortified C library calls. A fortified build imports the checking
# variant (__memcpy_chk, ...) only where a call's buffer size is known and not provably
# enough, which a small program may never have, so fortification must show in at least one of
# the binaries given, and is reported per binary. Usage: hardening-check.sh [--no-fortify] BINARY...
set -euo pipefail
fortify=1
if [ "${1:-}" = "--no-fortify" ]; then fortify=0; shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [--no-fortify] BINARY..." >&2; exit 2; }
status=0
fortified=0
for f in "$@"; do
  missing=()
  readelf -h "$f" | grep -Eq 'Type:[[:space:]]+DYN' || missing+=("PIE")
  readelf -lW "$f" | grep -q 'GNU_RELRO' || missing+=("RELRO")
  readelf -dW "$f" | grep -Eq 'BIND_NOW|FLAGS.*[[:space:]]NOW' || missing+=("BIND_NOW")
  syms=$(readelf -sW --dyn-syms "$f")
  grep -q '__stack_chk_fail' <<<"$syms" || missing+=("stack protector")
  checked="no checked call"
  if grep -Eq '__[a-z_]+_chk(@|[[:space:]]|$)' <<<"$(grep -v __stack_chk <<<"$syms")"; then
    checked="fortified calls"
    fortified=1
  fi
  if [ ${#missing[@]} -eq 0 ]; then
    echo "hardened: $f (PIE, full RELRO, stack protector; $checked)"
  else
    echo "NOT hardened: $f lacks ${missing[*]}" >&2
    status=1
  fi
done
if [ "$fortify" -eq 1 ] && [ "$fortified" -eq 0 ]; then
  echo "NOT hardened: no binary shows fortified C library calls (_FORTIFY_SOURCE)" >&2
  status=1
fi
exit $status
