#!/usr/bin/env bash
# The binary checks must refuse what a loose check would let through: each
# case is a file built here, one flaw planted in each, and the check must
# fail on it naming the flaw (or pass, for the files that are right).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks/planted.sh
. "$here/planted.sh"
cd "$work"
check=$here/binary.sh

read -ra calls <<<"$("$check" calls)"
read -ra dht11_calls <<<"${calls[*]/micros/}"  # the probe's clock: dht11 reads none
# A library of C functions, each named on the command line, returning 0.
library() {
    local name=$1 script=$2
    shift 2
    printf 'int %s(void) { return 0; }\n' "$@" >"$name.c"
    gcc -shared -fPIC ${script:+-Wl,--version-script="$script"} "$name.c" -o "lib$name.so"
}
# A program that calls each function named, from the library `lib`.
program() {
    local name=$1 lib=$2
    shift 2
    { printf 'int %s(void);\n' "$@"; printf 'int main(void) { return 0'; printf ' + %s()' "$@"; printf '; }\n'; } >"$name.c"
    gcc "$name.c" -o "$name" -L. -l"$lib" -Wl,--no-as-needed
}

library wiringPi "" "${calls[@]}"
library extra "" "${calls[@]}" extra
library short "" "${dht11_calls[@]}"
printf 'OTHER_1.0 { global: other; local: *; };\n' >other.map
library other other.map other
library substring "" pinMod
program good wiringPi "${dht11_calls[@]}"
program probe wiringPi "${calls[@]}"
program versioned other other
program near substring pinMod

accepted "the stand-in's exports" "$check" exports libwiringPi.so
refused "one export more than wiringPi's calls" "exports" -- "$check" exports libextra.so
refused "micros missing" "exports" -- "$check" exports libshort.so
accepted "dht11's imports" "$check" imports good --not micros
accepted "the probe's imports" "$check" imports probe
refused "micros, not allowed for dht11" "imports micros" -- "$check" imports probe --not micros
refused "a versioned symbol, but not glibc's" "imports other" -- "$check" imports versioned
refused "a name inside one of the calls' names" "imports pinMod" -- "$check" imports near

# The hardening check: a program with an array (so it gets a canary) and a
# printf that gcc fortifies, built as the project builds, then once for each
# flaw with one flag changed.
cat >hardened.c <<'C'
#include <stdio.h>
#include <unistd.h>
int main(int argc, char **argv)
{
    char name[32] = {0};
#ifdef WRITES_A_BUFFER
    if (read(0, name, sizeof name - 1) < 0) return 1;
#endif
    name[argc % 8] = 'x';
    printf("%d arguments, %s: %s\n", argc, argv[0], name);
    return 0;
}
C
hardened() {  # NAME FLAG...: the program built with the project's flags, then FLAG...
    gcc -g -O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fPIE -pie -Wl,-z,relro,-z,now -Wl,-z,noexecstack \
        -Wl,--as-needed hardened.c "${@:2}" -o "$1"
}
hardened right
hardened not-pie -fno-PIE -no-pie
hardened shared -fPIC -shared
hardened lazy -Wl,-z,lazy
hardened no-relro -Wl,-z,norelro
hardened exec-stack -Wl,-z,execstack
hardened no-canaries -fno-stack-protector  # after the strong one: the last flag wins
hardened no-record -g0
hardened plain-printf -U_FORTIFY_SOURCE
hardened writes-a-buffer -DWRITES_A_BUFFER
hardened needs-libm -Wl,--no-as-needed -lm
accepted "a program built as the project builds" "$check" hardened right
refused "a program not position independent" "not-pie is not position independent" -- "$check" hardened not-pie
refused "a shared library" "shared is not a PIE" -- "$check" hardened shared
refused "lazy binding" "lazy does not bind at once" -- "$check" hardened lazy
refused "no RELRO" "no-relro has no RELRO" -- "$check" hardened no-relro
refused "an executable stack" "exec-stack has an executable stack" -- "$check" hardened exec-stack
refused "no canaries" "no-canaries has a unit built without -fstack-protector-strong" -- "$check" hardened no-canaries
refused "no record of the flags" "no-record has no record of its compiler flags" -- "$check" hardened no-record
refused "a plain printf taken for fortified" "plain-printf is not fortified" -- "$check" hardened plain-printf
refused "a call that writes into a caller's buffer" "writes-a-buffer imports what writes into a caller's buffer: read" -- \
    "$check" hardened writes-a-buffer
refused "a library outside the allowed ones" "needs-libm needs libm.so.6" -- "$check" hardened needs-libm
planted_summary binary.sh
