#!/usr/bin/env bats
# shellcheck disable=SC2016,SC2030,SC2031 # scripts in quotes, for the shells under test; each case a subshell
# The retry loop (app/read_dht11.sh) as scripts use it: sourced under
# set -e, in dash and in bash, against the simulated board (through
# tests/fakes: counted runs, no waiting), with dht11-any (the dht11-any
# beside the dht11 under test) or, as DHT11_PROGRAM says, dht11. Settings:
#   DHT11_TEST_PROGRAM   the dht11 under test
#   DHT11_TEST_EMULATOR  words run before it (qemu-arm ...), if any
#   DHT11_TEST_LOOP      the loop, app/read_dht11.sh by default

load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

setup() {
    local name
    for name in $(env | sed -n 's/^\(FAKE_[A-Z_]*\|DHT11_SIM_[A-Z_]*\|WIRINGPI_[A-Z_]*\|DHT11_PROGRAM\)=.*/\1/p'); do
        unset "$name"
    done
    loop=${DHT11_TEST_LOOP:-$DHT11_SOURCE_DIR/app/read_dht11.sh}
    export FAKE_PROGRAM="${DHT11_TEST_EMULATOR:+$DHT11_TEST_EMULATOR }$DHT11_TEST_PROGRAM"
    export FAKE_RUNS=$BATS_TEST_TMPDIR/runs
    # A board that reads Invalid Data!! every time, unless a case says.
    export FAKE_INVALID_FIRST=99
}

reading='Temp = 23.0 *C, Hum = 45.0 %'

# SCRIPT in each shell, under set -e, the loop sourced first: prints what
# it printed, its status and dht11's runs, a shell to a line.
in_each_shell() {
    local shell
    for shell in dash bash; do
        rm -f "$FAKE_RUNS"
        out=$(PATH=$DHT11_SOURCE_DIR/tests/fakes:/usr/bin:/bin "$shell" -c 'set -e; . "$0"; '"$1" "$loop" 2>&1) &&
            status=0 || status=$?
        printf '%s: %s, status %s, %s runs\n' "$shell" "$(printf '%s' "$out" | tr '\n' '|')" "$status" "$(cat "$FAKE_RUNS" 2>/dev/null || echo 0)"
    done
}

@test "in a command substitution it makes five tries" {
    assert_equal "$(in_each_shell 'line=$(read_dht11 7) || echo "given up: $?"; echo went on')" \
        "dash: given up: 1|went on, status 0, 5 runs
bash: given up: 1|went on, status 0, 5 runs"
}

@test "in if it makes five tries" {
    assert_equal "$(in_each_shell 'if read_dht11 7; then echo read; else echo "given up: $?"; fi; echo went on')" \
        "dash: given up: 1|went on, status 0, 5 runs
bash: given up: 1|went on, status 0, 5 runs"
}

@test "after or it makes five tries" {
    assert_equal "$(in_each_shell 'read_dht11 7 || echo "given up: $?"; echo went on')" \
        "dash: given up: 1|went on, status 0, 5 runs
bash: given up: 1|went on, status 0, 5 runs"
}

# set -e ends the script, with the loop's status, once it has given up.
@test "at top level it makes five tries then ends the script" {
    assert_equal "$(in_each_shell 'read_dht11 7; echo went on')" \
        "dash: , status 1, 5 runs
bash: , status 1, 5 runs"
}

@test "at top level a reading after two invalid ones goes on" {
    export FAKE_INVALID_FIRST=2
    assert_equal "$(in_each_shell 'read_dht11 7; line=$(read_dht11 7); echo "got $line"')" \
        "dash: $reading|got $reading, status 0, 4 runs
bash: $reading|got $reading, status 0, 4 runs"
}

@test "twice in a command substitution gives up with the first" {
    assert_equal "$(in_each_shell 'line=$(read_dht11_twice 7) || echo "given up: $?"; echo went on')" \
        "dash: given up: 1|went on, status 0, 5 runs
bash: given up: 1|went on, status 0, 5 runs"
}

# Two valid readings that differ (a wrong-but-valid one among them):
# neither is kept, and the status says so.
@test "twice keeps no reading when the two disagree" {
    export FAKE_INVALID_FIRST=0 FAKE_TEMPS='23.0 24.0'
    assert_equal "$(in_each_shell 'line=$(read_dht11_twice 7) || echo "given up: $?"; echo "got $line"')" \
        "dash: given up: 1|got , status 0, 2 runs
bash: given up: 1|got , status 0, 2 runs"
    export FAKE_TEMPS='23.0 23.0'
    assert_equal "$(in_each_shell 'line=$(read_dht11_twice 7); echo "got $line"')" \
        "dash: got $reading, status 0, 2 runs
bash: got $reading, status 0, 2 runs"
}

# Neither function leaves a variable of its own in the caller's shell,
# whether it read or gave up.
@test "no variable left in the caller" {
    local check='for v in program tries out status line a b; do eval "[ -z \"\${$v+set}\" ]" || echo "$v is set"; done'
    export FAKE_INVALID_FIRST=0
    assert_equal "$(in_each_shell "read_dht11 7 >/dev/null; read_dht11_twice 7 >/dev/null; $check")" \
        "dash: , status 0, 3 runs
bash: , status 0, 3 runs"
    export FAKE_INVALID_FIRST=99
    assert_equal "$(in_each_shell "read_dht11 7 || :; read_dht11_twice 7 || :; $check")" \
        "dash: , status 0, 10 runs
bash: , status 0, 10 runs"
}

# A Pi 4's polls of 1 us: dht11-any, the default, reads it right at once;
# dht11, named, reads it invalid at every try.
@test "on a Pi 4 dht11-any reads by default, dht11 where named" {
    export DHT11_SIM_BOARD=pi4 FAKE_INVALID_FIRST=0
    assert_equal "$(in_each_shell 'line=$(read_dht11 7); echo "got $line"')" \
        "dash: got $reading, status 0, 1 runs
bash: got $reading, status 0, 1 runs"
    export DHT11_PROGRAM=dht11-any
    assert_equal "$(in_each_shell 'line=$(read_dht11_twice 7); echo "got $line"')" \
        "dash: got $reading, status 0, 2 runs
bash: got $reading, status 0, 2 runs"
    export DHT11_PROGRAM=dht11
    assert_equal "$(in_each_shell 'line=$(read_dht11 7) || echo "given up: $?"; echo went on')" \
        "dash: given up: 1|went on, status 0, 5 runs
bash: given up: 1|went on, status 0, 5 runs"
}

# Any other value: one line, status 2, nothing run, whatever it names.
@test "a DHT11_PROGRAM neither dht11-any nor dht11 refused" {
    local value
    for value in python3 DHT11 /usr/bin/dht11 'dht11 ' dht11-sim "touch $BATS_TEST_TMPDIR/ran"; do
        export DHT11_PROGRAM=$value
        assert_equal "$(in_each_shell 'read_dht11 7 || echo "refused: $?"; read_dht11_twice 7 || echo "refused: $?"; echo went on')" \
            "dash: read_dht11: DHT11_PROGRAM is dht11-any or dht11, not '$value'|refused: 2|read_dht11: DHT11_PROGRAM is dht11-any or dht11, not '$value'|refused: 2|went on, status 0, 0 runs
bash: read_dht11: DHT11_PROGRAM is dht11-any or dht11, not '$value'|refused: 2|read_dht11: DHT11_PROGRAM is dht11-any or dht11, not '$value'|refused: 2|went on, status 0, 0 runs"
    done
    [ ! -e "$BATS_TEST_TMPDIR/ran" ] || fail "a setting ran a command"
}

# CASE|sed script on the loop: the case run alone on the planted copy
# must fail. Plain tests, not bats-assert's, as a helper that hid their
# failure would hide these too.
@test "each planted loop fails the case that must catch it" {
    local case script failures=0
    while IFS='|' read -r case script; do
        sed "$script" "$loop" >"$BATS_TEST_TMPDIR/planted.sh"
        if cmp -s "$loop" "$BATS_TEST_TMPDIR/planted.sh"; then
            echo "FAIL: $case: the sed script changed nothing" >&2; failures=$((failures + 1))
        elif env TMPDIR="$BATS_TEST_TMPDIR" DHT11_TEST_LOOP="$BATS_TEST_TMPDIR/planted.sh" \
            bats --filter "^$case\$" "$BATS_TEST_FILENAME" >"$BATS_TEST_TMPDIR/said" 2>&1 </dev/null; then
            echo "FAIL: '$case' passes on the planted loop" >&2; failures=$((failures + 1))
        elif ! grep -qxF "not ok 1 $case" "$BATS_TEST_TMPDIR/said"; then
            echo "FAIL: '$case' did not run on the planted loop: $(cat "$BATS_TEST_TMPDIR/said")" >&2; failures=$((failures + 1))
        fi
    done <<'PLANTED'
twice keeps no reading when the two disagree|s/ \&\& \[ "\$a" = "\$b" \]//
PLANTED
    [ "$failures" = 0 ]
}
