#!/usr/bin/env bats
# shellcheck disable=SC2016 # sed scripts that match ${...} in the sources
# The figures the units and the writer agree on, read from the sources: a
# reading every 60 s (which the alert rules' windows and the docs assume),
# a lock wait below the unit's start timeout, and a bound on each run of
# dht11 that lets a pin waiting behind a hung one have its turn. Each
# check fails on a tree planted with a figure that breaks it.

load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

setup() {
    top=$DHT11_SOURCE_DIR
    work=$BATS_TEST_TMPDIR
}

timer_disagrees() {  # TIMER_FILE: prints what disagrees
    local got
    got=$(sh "$top/tests/timer_period.sh" "$1" 2>&1 | sort -u)
    [ "$got" = 60 ] || echo "$1: a reading every $(echo "$got" | tr '\n' ' ')s, not every 60 s"
}

@test "the timer reads every minute" {
    command -v systemd-analyze >/dev/null || skip "not installed: systemd-analyze (package systemd)"
    assert_equal "$(timer_disagrees "$top/app/dht11-textfile@.timer")" ""
    sed 's/^OnCalendar=.*/OnCalendar=hourly/' "$top/app/dht11-textfile@.timer" >"$work/hourly.timer"
    [ -n "$(timer_disagrees "$work/hourly.timer")" ] || fail "a timer with OnCalendar=hourly passes"
    sed 's/^OnCalendar=.*/OnCalendar=*:00,01,30/' "$top/app/dht11-textfile@.timer" >"$work/uneven.timer"
    [ -n "$(timer_disagrees "$work/uneven.timer")" ] || fail "a timer with an uneven OnCalendar= passes"
}

# SOURCE_DIR: prints what disagrees. A hung pin holds the lock for one
# bounded run, and its kill grace, after the loop's pauses (four of 2 s);
# a pin behind it must have its turn within the lock wait, and the wait
# must end before the unit's start timeout ends the writer.
figures_disagree() {
    local start lock_wait read_timeout grace
    start=$(sed -n 's/^TimeoutStartSec=\([0-9]*\)s$/\1/p' "$1/app/dht11-textfile@.service")
    lock_wait=$(sed -n 's/^lock_wait=${DHT11_LOCK_WAIT:-\([0-9]*\)}$/\1/p' "$1/app/dht11-textfile")
    read_timeout=$(sed -n 's/^read_timeout=${DHT11_READ_TIMEOUT:-\([0-9]*\)}$/\1/p' "$1/app/dht11-textfile")
    grace=$(sed -n 's/.*timeout --foreground -k \([0-9]*\) .*/\1/p' "$1/app/dht11-textfile")
    if [ -z "$start" ] || [ -z "$lock_wait" ] || [ -z "$read_timeout" ] || [ -z "$grace" ]; then
        echo "no TimeoutStartSec=Ns in the unit, or no default lock wait, read timeout or kill grace in the writer"
        return
    fi
    [ "$lock_wait" -lt "$start" ] || echo "the lock wait ($lock_wait s) is not below the start timeout ($start s)"
    [ $((read_timeout + grace + 4 * 2)) -lt "$lock_wait" ] ||
        echo "a hung run ($read_timeout s, $grace s more to kill it) after the loop's pauses is not within the lock wait ($lock_wait s)"
}

@test "the lock wait and the read bound fit the unit" {
    assert_equal "$(figures_disagree "$top")" ""
    local plant
    for plant in "service s/^TimeoutStartSec=.*/TimeoutStartSec=20s/" \
        "writer s/^lock_wait=.*/lock_wait=\${DHT11_LOCK_WAIT:-60}/" \
        "writer s/^read_timeout=.*/read_timeout=\${DHT11_READ_TIMEOUT:-20}/" \
        "writer s/timeout --foreground -k 1 /timeout --foreground -k 30 /"; do
        rm -rf "$work/tree" && mkdir -p "$work/tree/app"
        cp "$top/app/dht11-textfile@.service" "$top/app/dht11-textfile" "$work/tree/app/"
        case $plant in
            service*) sed -i "${plant#* }" "$work/tree/app/dht11-textfile@.service" ;;
            writer*) sed -i "${plant#* }" "$work/tree/app/dht11-textfile" ;;
        esac
        cmp -s "$top/app/dht11-textfile@.service" "$work/tree/app/dht11-textfile@.service" &&
            cmp -s "$top/app/dht11-textfile" "$work/tree/app/dht11-textfile" && fail "planted nothing: $plant"
        [ -n "$(figures_disagree "$work/tree")" ] || fail "a tree planted with $plant passes"
    done
}
