#!/usr/bin/env bash
# The imports and exports checks must refuse what a loose check would let
# through: each case is a file built here, and the check must fail on it
# (or pass, for the two that are right).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

calls=$("$here/binary.sh" calls)
dht11_calls=$(printf '%s\n' $calls | grep -vx micros)  # the probe's clock: dht11 reads none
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

library wiringPi "" $calls
library extra "" $calls extra
library short "" $dht11_calls
printf 'OTHER_1.0 { global: other; local: *; };\n' >other.map
library other other.map other
library substring "" pinMod
program good wiringPi $dht11_calls
program probe wiringPi $calls
program versioned other other
program near substring pinMod

passed=0 failures=0
expect() {  # pass|fail CHECK FILE [CALL...]
    local want=$1 what
    shift
    what="binary.sh $*"
    if "$here/binary.sh" "$@" >/dev/null 2>&1; then
        [ "$want" = pass ] || { echo "FAIL: $what passed"; failures=$((failures + 1)); return; }
    else
        [ "$want" = fail ] || { echo "FAIL: $what failed"; failures=$((failures + 1)); return; }
    fi
    passed=$((passed + 1))
}
expect pass exports libwiringPi.so
expect fail exports libextra.so          # one export more than wiringPi's calls
expect fail exports libshort.so          # micros missing
expect pass imports good --not micros
expect pass imports probe
expect fail imports probe --not micros   # micros, not allowed for dht11
expect fail imports versioned            # a versioned symbol, but not glibc's
expect fail imports near                 # a name inside one of the calls' names

echo "binary.sh imports and exports: $passed cases passed, $failures failed"
[ "$failures" -eq 0 ]
