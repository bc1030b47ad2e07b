#!/usr/bin/env bash
# What no compiler flag proves by itself of a built program: PIE, RELRO,
# BIND_NOW, a stack not executable, canaries, fortified, nothing imported
# that writes into a caller's buffer, and only libc (and wiringPi) needed.
#   hardened.sh BINARY
set -euo pipefail
# shellcheck source=tests/checks/binary/common.bash
. "$(dirname "$0")/common.bash"

binary=$1
# Each readelf's output read whole first: a grep -q ending a pipe under
# pipefail may stop reading early, and readelf's SIGPIPE fails the pipe.
dynamic=$(readelf -d "$binary") segments=$(readelf -lW "$binary")
grep -q 'Type: *DYN' <<<"$(readelf -h "$binary")" || refuse "$binary is not position independent"
grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || refuse "$binary is not a PIE"
grep -q 'BIND_NOW' <<<"$dynamic" || refuse "$binary does not bind at once"
grep -q GNU_RELRO <<<"$segments" || refuse "$binary has no RELRO"
grep -q 'GNU_STACK.* RW ' <<<"$segments" || refuse "$binary has an executable stack"
# Canaries go only where a function keeps an array, so the flag is checked
# in what the compiler recorded of each unit (unstripped builds only).
# Units that recorded no flags (assembler, Zig's C runtime) are not ours.
producers=$(readelf --debug-dump=info "$binary" 2>/dev/null | grep DW_AT_producer | grep -v 'GNU AS' |
    grep -E 'GNU C|clang.* -' || true)
if [ -n "$producers" ]; then
    # The last stack protector flag of a unit is the one in force.
    awk '{ last = ""; for (i = 1; i <= NF; i++) if ($i ~ /^-f(no-)?stack-protector/) last = $i }
        last != "-fstack-protector-strong" { found = 1 } END { exit found }' <<<"$producers" ||
        refuse "$binary has a unit built without -fstack-protector-strong"
elif ! grep -q '\.symtab' <<<"$(readelf -S "$binary")"; then
    echo "hardened: $binary is stripped; its stack protector is checked on the unstripped build"
else
    refuse "$binary has no record of its compiler flags"
fi
# Fortified: gcc routes printf through __printf_chk. Clang's C++ has no
# such path, so there the imports themselves are checked: nothing that
# writes into a caller's buffer (sprintf, strcpy, memcpy, read, ...).
imports=$(readelf --dyn-syms -W "$binary" | awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort -u)
if grep -q 'GNU C' <<<"$producers"; then
    grep -qx '__printf_chk' <<<"$imports" || refuse "$binary is not fortified"
fi
unexpected=$(grep -xE '(__)?(v?sn?printf|str(n)?(cpy|cat)|stpcpy|mem(cpy|move|set)|read|gets|fgets|v?f?scanf|sscanf)(_chk)?' <<<"$imports" || true)
[ -z "$unexpected" ] || refuse "$binary imports what writes into a caller's buffer: $(words "$unexpected")"
needed=$(grep NEEDED <<<"$dynamic" | sed 's/.*\[\(.*\)\]/\1/')
for library in $needed; do
    case $library in
        libc.so.6 | ld-linux*.so.* | libwiringPi.so) ;;
        *) refuse "$binary needs $library" ;;
    esac
done
echo "hardened: $binary; needs $(words "$needed")"
