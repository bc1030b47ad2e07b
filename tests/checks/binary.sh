#!/usr/bin/env bash
# Checks on a built program or library that no compiler flag proves by itself.
#   binary.sh hardened BINARY           PIE, RELRO, BIND_NOW, NX stack, canaries,
#                                       fortify, and only libc (+ wiringPi) needed
#   binary.sh imports BINARY [--not CALL...]  every symbol it takes from a
#                                       library is the C library's own or one
#                                       of wiringPi's calls, but for each CALL
#                                       named (dht11 makes no micros)
#   binary.sh exports LIBRARY           the stand-in libwiringPi.so gives
#                                       wiringPi's calls and nothing else
#   binary.sh calls                     prints wiringPi's calls
set -euo pipefail

# wiringPi's calls that the programs make: those the stand-in exports.
gpio_calls=$(sed -n 's/^ *global: *//p' "$(dirname "$0")/../../sim/libwiringPi.map" | tr -d ';')
# A list on one line, for a message.
words() { tr -s '[:space:]' ' ' <<<"$1" | sed 's/ $//'; }
[ -n "$gpio_calls" ] || { echo "binary: no calls in sim/libwiringPi.map" >&2; exit 1; }

fail() { echo "binary: $*" >&2; exit 1; }

check_hardened() {
    local binary=$1 dynamic segments
    # Each readelf's output read whole first: a grep -q ending a pipe under
    # pipefail may stop reading early, and readelf's SIGPIPE fails the pipe.
    dynamic=$(readelf -d "$binary") segments=$(readelf -lW "$binary")
    grep -q 'Type: *DYN' <<<"$(readelf -h "$binary")" || fail "$binary is not position independent"
    grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$binary is not a PIE"
    grep -q 'BIND_NOW' <<<"$dynamic" || fail "$binary does not bind at once"
    grep -q GNU_RELRO <<<"$segments" || fail "$binary has no RELRO"
    grep -q 'GNU_STACK.* RW ' <<<"$segments" || fail "$binary has an executable stack"
    # Canaries go only where a function keeps an array, so the flag is checked
    # in what the compiler recorded of each unit (unstripped builds only).
    local producers
    # Units that recorded no flags (assembler, Zig's C runtime) are not ours.
    producers=$(readelf --debug-dump=info "$binary" 2>/dev/null | grep DW_AT_producer | grep -v 'GNU AS' |
        grep -E 'GNU C|clang.* -' || true)
    if [ -n "$producers" ]; then
        # The last stack protector flag of a unit is the one in force.
        awk '{ last = ""; for (i = 1; i <= NF; i++) if ($i ~ /^-f(no-)?stack-protector/) last = $i }
            last != "-fstack-protector-strong" { found = 1 } END { exit found }' <<<"$producers" ||
            fail "$binary has a unit built without -fstack-protector-strong"
    elif ! grep -q '\.symtab' <<<"$(readelf -S "$binary")"; then
        echo "hardened: $binary is stripped; its stack protector is checked on the unstripped build"
    else
        fail "$binary has no record of its compiler flags"
    fi
    # Fortified: gcc routes printf through __printf_chk. Clang's C++ has no
    # such path, so there the imports themselves are checked: nothing that
    # writes into a caller's buffer (sprintf, strcpy, memcpy, read, ...).
    local imports unexpected
    imports=$(readelf --dyn-syms -W "$binary" | awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort -u)
    if grep -q 'GNU C' <<<"$producers"; then
        grep -qx '__printf_chk' <<<"$imports" || fail "$binary is not fortified"
    fi
    unexpected=$(grep -xE '(__)?(v?sn?printf|str(n)?(cpy|cat)|stpcpy|mem(cpy|move|set)|read|gets|fgets|v?f?scanf|sscanf)(_chk)?' <<<"$imports" || true)
    [ -z "$unexpected" ] || fail "$binary imports what writes into a caller's buffer: $(words "$unexpected")"
    local needed
    needed=$(grep NEEDED <<<"$dynamic" | sed 's/.*\[\(.*\)\]/\1/')
    for library in $needed; do
        case $library in
            libc.so.6 | ld-linux*.so.* | libwiringPi.so) ;;
            *) fail "$binary needs $library" ;;
        esac
    done
    echo "hardened: $binary; needs $(words "$needed")"
}

# What the program takes from shared libraries: the C library's symbols
# (those bound to a GLIBC_ version, and the weak hooks its start files
# name), and the GPIO library's calls it names, nothing else: no compiler
# runtime that only a stand-in would give.
check_imports() {
    local binary=$1 unexpected calls=" $gpio_calls " call
    shift
    if [ $# -gt 0 ]; then
        [ "$1" = --not ] || fail "usage: binary.sh imports BINARY [--not CALL...]"
        shift
        for call in "$@"; do
            calls=${calls/ $call / }
        done
    fi
    unexpected=$(readelf --dyn-syms -W "$binary" | awk -v calls="$calls" '
        $7 == "UND" && $8 != "" {
            if ($8 ~ /@GLIBC_[0-9.]+/) next
            if ($5 == "WEAK" && $8 ~ /^(__gmon_start__|__cxa_finalize|_ITM_(de)?registerTMCloneTable)$/) next
            if (index(calls, " " $8 " ")) next
            print $8
        }')
    [ -z "$unexpected" ] || fail "$binary imports $(words "$unexpected")"
    echo "imports: $binary takes only libc's symbols and $(words "$calls")"
}

check_exports() {
    local exported expected
    exported=$(readelf --dyn-syms -W "$1" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort)
    expected=$(words "$gpio_calls" | tr ' ' '\n' | sort)
    [ "$exported" = "$expected" ] || fail "$1 exports $(words "$exported")"
    echo "exports: $1 gives only $(words "$exported")"
}

check_calls() {
    words "$gpio_calls"; echo
}

what=$1
shift
"check_$what" "$@"
