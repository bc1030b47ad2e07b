#!/usr/bin/env bash
# What the program takes from shared libraries: the C library's symbols
# (those bound to a GLIBC_ version, and the weak hooks its start files
# name), and the GPIO library's calls it names, nothing else: no compiler
# runtime that only a stand-in would give.
#   imports.sh BINARY [--not CALL...]   but none of the CALLs named (dht11
#                                       makes no micros)
set -euo pipefail
# shellcheck source=tests/checks/binary/common.bash
. "$(dirname "$0")/common.bash"

binary=$1 calls=" $gpio_calls "
shift
if [ $# -gt 0 ]; then
    [ "$1" = --not ] || refuse "usage: imports.sh BINARY [--not CALL...]"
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
[ -z "$unexpected" ] || refuse "$binary imports $(words "$unexpected")"
echo "imports: $binary takes only libc's symbols and $(words "$calls")"
