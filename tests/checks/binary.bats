# shellcheck disable=SC2154 # checks and gpio_calls: set in planted.bash and binary/common.bash
# The binary checks (tests/checks/binary) refuse what a loose check would
# let through: each case a file built here with one flaw planted, which the
# check must fail naming the flaw, or a right one that it must pass.
load planted
load binary/common

setup() {
    cd "$BATS_TEST_TMPDIR" || return
    read -ra calls <<<"$(words "$gpio_calls")"
    read -ra dht11_calls <<<"${calls[*]/micros/}"  # the probe's clock: dht11 reads none
}

# A library of C functions, each named on the command line, returning 0.
library() {  # NAME VERSION_SCRIPT FUNCTION...
    local name=$1 script=$2
    shift 2
    printf 'int %s(void) { return 0; }\n' "$@" >"$name.c"
    gcc -shared -fPIC ${script:+-Wl,--version-script="$script"} "$name.c" -o "lib$name.so"
}
# A program that calls each function named, from the library LIB.
program() {  # NAME LIB FUNCTION...
    local name=$1 lib=$2
    shift 2
    { printf 'int %s(void);\n' "$@"; printf 'int main(void) { return 0'; printf ' + %s()' "$@"; printf '; }\n'; } >"$name.c"
    gcc "$name.c" -o "$name" -L. -l"$lib" -Wl,--no-as-needed
}
# A program with an array (so it gets a canary) and a printf that gcc
# fortifies, built with the project's flags and then FLAG...
hardened() {  # NAME FLAG...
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
    gcc -g -O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fPIE -pie -Wl,-z,relro,-z,now -Wl,-z,noexecstack \
        -Wl,--as-needed hardened.c "${@:2}" -o "$1"
}

@test "exports: the stand-in exporting wiringPi's calls passes" {
    library wiringPi "" "${calls[@]}"
    check "$checks/binary/exports.sh" libwiringPi.so
    assert_success
}

@test "exports: one export more than wiringPi's calls fails" {
    library extra "" "${calls[@]}" extra
    check "$checks/binary/exports.sh" libextra.so
    assert_failure
    assert_output --partial "binary: libextra.so exports"
}

@test "exports: micros missing fails" {
    library short "" "${dht11_calls[@]}"
    check "$checks/binary/exports.sh" libshort.so
    assert_failure
    assert_output --partial "binary: libshort.so exports"
}

@test "imports: dht11's calls without micros pass" {
    library wiringPi "" "${calls[@]}"
    program good wiringPi "${dht11_calls[@]}"
    check "$checks/binary/imports.sh" good --not micros
    assert_success
}

@test "imports: the probe's calls pass" {
    library wiringPi "" "${calls[@]}"
    program probe wiringPi "${calls[@]}"
    check "$checks/binary/imports.sh" probe
    assert_success
}

@test "imports: micros fails where it is not allowed" {
    library wiringPi "" "${calls[@]}"
    program probe wiringPi "${calls[@]}"
    check "$checks/binary/imports.sh" probe --not micros
    assert_failure
    assert_output "binary: probe imports micros"
}

@test "imports: a versioned symbol not glibc's fails" {
    printf 'OTHER_1.0 { global: other; local: *; };\n' >other.map
    library other other.map other
    program versioned other other
    check "$checks/binary/imports.sh" versioned
    assert_failure
    assert_output --partial "binary: versioned imports other"
}

@test "imports: a name inside one of the calls' names fails" {
    library substring "" pinMod
    program near substring pinMod
    check "$checks/binary/imports.sh" near
    assert_failure
    assert_output "binary: near imports pinMod"
}

@test "hardened: a program built as the project builds passes" {
    hardened right
    check "$checks/binary/hardened.sh" right
    assert_success
    assert_output "hardened: right; needs libc.so.6"
}

# Each flaw: the program built with one flag changed, and what the check
# must say of it.
@test "hardened: a program not position independent fails" {
    hardened not-pie -fno-PIE -no-pie
    check "$checks/binary/hardened.sh" not-pie
    assert_failure
    assert_output "binary: not-pie is not position independent"
}

@test "hardened: a shared library fails" {
    hardened shared -fPIC -shared
    check "$checks/binary/hardened.sh" shared
    assert_failure
    assert_output "binary: shared is not a PIE"
}

@test "hardened: lazy binding fails" {
    hardened lazy -Wl,-z,lazy
    check "$checks/binary/hardened.sh" lazy
    assert_failure
    assert_output "binary: lazy does not bind at once"
}

@test "hardened: no RELRO fails" {
    hardened no-relro -Wl,-z,norelro
    check "$checks/binary/hardened.sh" no-relro
    assert_failure
    assert_output "binary: no-relro has no RELRO"
}

@test "hardened: an executable stack fails" {
    hardened exec-stack -Wl,-z,execstack
    check "$checks/binary/hardened.sh" exec-stack
    assert_failure
    assert_output "binary: exec-stack has an executable stack"
}

@test "hardened: no canaries fails" {
    hardened no-canaries -fno-stack-protector  # after the strong one: the last flag wins
    check "$checks/binary/hardened.sh" no-canaries
    assert_failure
    assert_output "binary: no-canaries has a unit built without -fstack-protector-strong"
}

@test "hardened: no record of the compiler flags fails" {
    hardened no-record -g0
    check "$checks/binary/hardened.sh" no-record
    assert_failure
    assert_output "binary: no-record has no record of its compiler flags"
}

@test "hardened: a plain printf taken for fortified fails" {
    hardened plain-printf -U_FORTIFY_SOURCE
    check "$checks/binary/hardened.sh" plain-printf
    assert_failure
    assert_output "binary: plain-printf is not fortified"
}

@test "hardened: a call that writes into a caller's buffer fails" {
    hardened writes-a-buffer -DWRITES_A_BUFFER
    check "$checks/binary/hardened.sh" writes-a-buffer
    assert_failure
    assert_output "binary: writes-a-buffer imports what writes into a caller's buffer: read"
}

@test "hardened: a library outside the allowed ones fails" {
    hardened needs-libm -Wl,--no-as-needed -lm
    check "$checks/binary/hardened.sh" needs-libm
    assert_failure
    assert_output "binary: needs-libm needs libm.so.6"
}
