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

# SOURCE_DIR: prints what disagrees. A run holds the lock for itself
# alone: a pin behind a hung one waits one bounded run, and its kill
# grace, which must fit in the lock wait. An attempt's own time is its
# tries' pauses (one fewer than its tries, as app/read_dht11.sh has them),
# twice over with DHT11_TWICE and the writer's pause between, and a hung
# run to end it; that and the whole lock wait must end before the unit's
# start timeout ends the writer.
figures_disagree() {
    local start lock_wait read_timeout grace tries pause twice_pause own
    start=$(sed -n 's/^TimeoutStartSec=\([0-9]*\)s$/\1/p' "$1/app/dht11-textfile@.service")
    lock_wait=$(sed -n 's/^lock_wait=${DHT11_LOCK_WAIT:-\([0-9]*\)}$/\1/p' "$1/app/dht11-textfile")
    read_timeout=$(sed -n 's/^read_timeout=${DHT11_READ_TIMEOUT:-\([0-9]*\)}$/\1/p' "$1/app/dht11-textfile")
    grace=$(sed -n 's/.*timeout --foreground -k \([0-9]*\) .*/\1/p' "$1/app/dht11-textfile")
    twice_pause=$(sed -n 's/^    sleep \([0-9]*\)$/\1/p' "$1/app/dht11-textfile")
    tries=$(sed -n 's/^ *\[ "$tries" -lt \([0-9]*\) \] || return 1$/\1/p' "$1/app/read_dht11.sh")
    pause=$(sed -n '/^read_dht11() (/,/^)/s/^ *sleep \([0-9]*\)$/\1/p' "$1/app/read_dht11.sh")
    if [ -z "$start" ] || [ -z "$lock_wait" ] || [ -z "$read_timeout" ] || [ -z "$grace" ] || [ -z "$twice_pause" ] ||
        [ -z "$tries" ] || [ -z "$pause" ]; then
        echo "no TimeoutStartSec=Ns in the unit, no default lock wait, read timeout, kill grace or pause in the writer, or no tries or pause in the loop"
        return
    fi
    [ $((read_timeout + grace)) -lt "$lock_wait" ] ||
        echo "a hung run ($read_timeout s, $grace s more to kill it) is not within the lock wait ($lock_wait s)"
    own=$((2 * (tries - 1) * pause + twice_pause + read_timeout + grace))
    [ $((lock_wait + own)) -lt "$start" ] ||
        echo "the lock wait ($lock_wait s) and an attempt's own $own s ($((2 * (tries - 1))) pauses of $pause s, $twice_pause s, a hung run) are not below the start timeout ($start s)"
}

@test "the lock wait and the read bound fit the unit" {
    assert_equal "$(figures_disagree "$top")" ""
    local plant
    for plant in "service s/^TimeoutStartSec=.*/TimeoutStartSec=20s/" \
        "writer s/^lock_wait=.*/lock_wait=\${DHT11_LOCK_WAIT:-60}/" \
        "writer s/^read_timeout=.*/read_timeout=\${DHT11_READ_TIMEOUT:-20}/" \
        "writer s/timeout --foreground -k 1 /timeout --foreground -k 30 /" \
        "loop s/-lt 5 ]/-lt 12 ]/" \
        "loop s/^        sleep 2$/        sleep 6/" \
        "writer s/^    sleep 2$/    sleep 9/"; do
        rm -rf "$work/tree" && mkdir -p "$work/tree/app"
        cp "$top/app/dht11-textfile@.service" "$top/app/dht11-textfile" "$top/app/read_dht11.sh" "$work/tree/app/"
        case $plant in
            service*) sed -i "${plant#* }" "$work/tree/app/dht11-textfile@.service" ;;
            writer*) sed -i "${plant#* }" "$work/tree/app/dht11-textfile" ;;
            loop*) sed -i "${plant#* }" "$work/tree/app/read_dht11.sh" ;;
        esac
        cmp -s "$top/app/dht11-textfile@.service" "$work/tree/app/dht11-textfile@.service" &&
            cmp -s "$top/app/dht11-textfile" "$work/tree/app/dht11-textfile" &&
            cmp -s "$top/app/read_dht11.sh" "$work/tree/app/read_dht11.sh" && fail "planted nothing: $plant"
        [ -n "$(figures_disagree "$work/tree")" ] || fail "a tree planted with $plant passes"
    done
}
