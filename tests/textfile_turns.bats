#!/usr/bin/env bats
# shellcheck disable=SC2016,SC2034,SC2154 # the helpers set and read work, metrics, pin, labels..., and quoted scripts are run by sh
# dht11-textfile beside others, on the host: whole files under a reader,
# writers that take turns on the lock, a lock held, a hung dht11 beside a
# healthy pin, a writer stopped, and Debian's node exporter serving the
# file (tests/textfile_helpers.bash).

load textfile_helpers

# Whatever a case started in the background goes with it.
teardown() {
    local group
    for group in ${started:-}; do
        { kill -s KILL -- -"$group" && wait "$group"; } 2>/dev/null || :
    done
}

# COMMAND... in a process group of its own, in the background (as systemd
# starts a unit), its id in $! and in $started.
start() {
    setsid "$@" &
    started="${started:-} $!"
}

until_true() {  # WHAT COMMAND...: polls for a state, for a minute at most
    local what=$1 i=0
    shift
    until "$@"; do
        i=$((i + 1))
        [ $i -lt 1200 ] || fail "not so within a minute: $what"
        /bin/sleep 0.05
    done
}

# The lock held from outside, until the case ends.
hold_the_lock() {
    start sh -c 'exec 8>>"$1" && flock 8 && exec /bin/sleep 600' sh "$DHT11_LOCK"
    until_true "the lock is held" eval '! flock -n "$DHT11_LOCK" true'
}

# A reader that checks each file it reads is whole, while the writer
# replaces it, on readings of three lengths.
@test "whole under a reader" {
    run write 7
    (
        i=0
        while [ $i -lt 150 ]; do
            FAKE_TEMPS="2.0 23.155 100.12" FAKE_INVALID_FIRST=$((i % 3)) write 7 || :
            i=$((i + 1))
        done
        touch "$work/done"
    ) &
    local reads=0 torn=0 text last lines
    last=$(table_reasons "$writer" | tail -n 1) lines=$(file_lines)
    while [ ! -e "$work/done" ]; do
        text=$(cat "$metrics/dht11-7.prom")
        reads=$((reads + 1))
        case $text in
            "# HELP dht11_temperature_celsius "*"dht11_last_attempt_failure_reason{pin=\"7\",reason=\"$last\"} 0") ;;
            *) torn=$((torn + 1)); echo "torn read: $text" | head -n 3 ;;
        esac
        [ "$(printf '%s\n' "$text" | wc -l)" = "$lines" ] || torn=$((torn + 1))
    done
    wait
    echo "$reads reads while the file was replaced 150 times, $torn torn"
    is "the torn reads" "$torn" 0
    [ "$reads" -gt 50 ] || fail "only $reads reads"
}

# Two writers started together on one pin, each dht11 run lasting 0.3 s
# and logged: both read, one after the other, and both count.
@test "two writers take turns" {
    local first second
    FAKE_LOG=$work/log write 7 & first=$!
    FAKE_LOG=$work/log write 7 & second=$!
    wait $first || fail "the first writer got no reading: $(said)"
    wait $second || fail "the second writer got no reading: $(said)"
    awk 'NR % 2 == 1 && $1 != "start" || NR % 2 == 0 && ($1 != "end" || $2 != pid) { bad = 1 } { pid = $2 }
        END { exit bad || NR != 4 }' "$work/log" || fail "the runs overlap: $(tr '\n' ' ' <"$work/log")"
    is "the attempts counted" "$(metric dht11_reading_attempts_total)" 2
}

# A writer ended while dht11 hangs (SIGTERM to all its processes, as
# systemd does at the start timeout, before the read bound): a failed
# attempt, the values kept.
@test "ended while dht11 hangs" {
    run write 7
    rm -f "$FAKE_RUNS"
    FAKE_HANGS=1 DHT11_READ_TIMEOUT=600 PATH=$fakes:/usr/bin:/bin start "$writer" 7 "$metrics" 2>"$work/err"
    local writer_pid=$!
    until_true "dht11 runs" test -e "$work/runs"
    kill -s TERM -- -"$writer_pid"
    wait "$writer_pid" && status=0 || status=$?
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs=1 reason=ended
}

# The lock held longer than the writer waits (another pin's readings): a
# failed attempt of its own reason, dht11 never run, the values kept.
@test "lock held too long" {
    run write 7
    hold_the_lock
    DHT11_LOCK_WAIT=1 run write 7
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs= reason=busy
    is "what the writer said" "$(said)" "dht11-textfile: pin 7: busy: the lock $DHT11_LOCK was held for 1 s: the other pins' readings"
}

# Stopped while it waits its turn: the attempt recorded as ended.
@test "a stop while waiting for the lock" {
    run write 7
    hold_the_lock
    rm -f "$FAKE_RUNS"
    DHT11_LOCK_WAIT=600 PATH=$fakes:/usr/bin:/bin start "$writer" 7 "$metrics" 2>"$work/err"
    local writer_pid=$!
    until_true "the writer waits for the lock" eval 'pgrep -g "$writer_pid" -x flock >/dev/null'
    kill -s TERM -- -"$writer_pid"
    wait "$writer_pid" && status=0 || status=$?
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs= reason=ended
}

# Pin 4's dht11 hangs, and its writer has the lock first; pin 7's, started
# then, waits its turn (a wait far longer than the read bound) and reads.
@test "a hung pin costs its neighbour nothing" {
    FAKE_HANGS=1 FAKE_RUNS=$work/runs-4 DHT11_READ_TIMEOUT=0.3 PATH=$fakes:/usr/bin:/bin \
        start "$writer" 4 "$metrics" 2>"$work/err-4"
    local hung=$!
    until_true "pin 4's dht11 runs" test -e "$work/runs-4"
    DHT11_LOCK_WAIT=60 DHT11_READ_TIMEOUT=0.3 run write 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    wait "$hung" && status=0 || status=$?
    pin=4 labels='pin="4"' FAKE_RUNS=$work/runs-4
    assert_recorded status=1 temp= hum= success=0 runs=1 reason=hung
}

# Debian's node exporter serves the file.
@test "served by node exporter" {
    local exporter port pid line
    exporter=$(command -v prometheus-node-exporter) || skip "not installed: prometheus-node-exporter (package prometheus-node-exporter)"
    command -v curl >/dev/null || skip "not installed: curl (package curl)"
    # A room only this run writes: what is served is this exporter's, not
    # another's that holds the port and serves a file of its own.
    DHT11_ROOM=run-$$ run write 7
    labels="pin=\"7\",room=\"run-$$\""
    # A port of its own: one that another holds, the exporter ends on, and
    # the next is tried.
    : >"$work/served"
    for port in $((20000 + $$ % 20000)) $((20000 + ($$ + 7919) % 20000)) $((20000 + ($$ + 15838) % 20000)); do
        start "$exporter" --web.listen-address=127.0.0.1:$port --collector.disable-defaults --collector.textfile \
            --collector.textfile.directory="$metrics" >"$work/exporter.log" 2>&1
        pid=$!
        served() { ! kill -0 "$pid" 2>/dev/null || curl -sf "http://127.0.0.1:$port/metrics" >"$work/served" 2>/dev/null; }
        until_true "the exporter answers or ends" served
        ! kill "$pid" 2>/dev/null || break
        echo "none on port $port: $(tail -n 1 "$work/exporter.log")"
        : >"$work/served"
    done
    for line in "dht11_temperature_celsius{$labels} 23" "dht11_humidity_ratio{$labels} 0.45" \
        "dht11_last_attempt_success{$labels} 1" 'node_textfile_scrape_error 0'; do
        grep -qxF "$line" "$work/served" ||
            fail "the exporter does not serve: $line; $(cat "$work/exporter.log"; grep -E '^(dht11|node_textfile)' "$work/served")"
    done
    echo "$(grep -c '^dht11_' "$work/served") dht11 series served, $(grep '^node_textfile_scrape_error' "$work/served")"
}

# A Pi with eight pins, each minute: seven that read nothing, pins 1 to
# DEAD dead (Invalid Data!! at each of five tries, four pauses between)
# and pin 7 hung, and pin 8, started once a dead pin has run. The pauses
# last SCALE of their 2 s for real (the sleep fake), and pin 8 waits 10 s
# at most: a turn is one run, so it waits behind runs of milliseconds and
# the hung one's 0.3 s, however slow a loaded machine makes them, and
# reads every minute. A writer whose dead pins hold the lock through
# their pauses costs it the minute where a dead pin's four pauses outlast
# that wait.
pin_8_wait=10
eighth_not_read() {  # WRITER MINUTES DEAD SCALE: prints each minute that pin 8 did not read
    local minute=0 p pids
    while [ "$minute" -lt "$2" ]; do
        minute=$((minute + 1)) pids=''
        rm -f "$work"/runs-*
        for p in $(seq 1 "$3"); do
            FAKE_INVALID_FIRST=99 FAKE_RUNS=$work/runs-$p FAKE_SLEEP_SCALE=$4 PATH=$fakes:/usr/bin:/bin \
                "$1" "$p" "$metrics" 2>/dev/null &
            pids="$pids $!"
        done
        until_true "a dead pin runs" eval 'ls "$work"/runs-[1-6] >/dev/null 2>&1'
        FAKE_HANGS=1 FAKE_RUNS=$work/runs-7 DHT11_READ_TIMEOUT=0.3 PATH=$fakes:/usr/bin:/bin "$1" 7 "$metrics" 2>/dev/null &
        pids="$pids $!"
        DHT11_SIM_PIN=8 FAKE_RUNS=$work/runs-8 DHT11_LOCK_WAIT=$pin_8_wait PATH=$fakes:/usr/bin:/bin "$1" 8 "$metrics" 2>"$work/err-8" ||
            echo "minute $minute: $(cat "$work/err-8")"
        # shellcheck disable=SC2086 # the pids, a list
        wait $pids || :
    done
}

@test "a turn costs one run: seven pins that read nothing, the eighth reads every minute" {
    is "the minutes pin 8 did not read" "$(eighth_not_read "$writer" 15 6 0.25)" ""
    pin=8 labels='pin="8"' FAKE_RUNS=$work/runs-8
    assert_recorded temp=23.0 hum=0.45 success=1 runs=1 reason=
    is "pin 8's attempts" "$(metric dht11_reading_attempts_total)" 15
    pin=7 labels='pin="7"'
    is "pin 7's last attempt" "$(failed_for)" hung
    pin=1 labels='pin="1"'
    is "pin 1's attempts" "$(metric dht11_reading_attempts_total)" 15
    # The lock held from a run to the writer's end, through the pauses: one
    # dead pin whose four pauses of 3 s outlast pin 8's wait.
    sed '/^    flock -u 9$/d' "$writer" >"$work/dht11-textfile"
    chmod +x "$work/dht11-textfile" && cp "$(dirname "$writer")/read_dht11.sh" "$work/"
    ! cmp -s "$writer" "$work/dht11-textfile" || fail "planted nothing"
    case $(eighth_not_read "$work/dht11-textfile" 1 1 1.5) in
        *"pin 8: busy: "*) ;;
        *) fail "pin 8 was not kept waiting by a writer that holds the lock through its pauses" ;;
    esac
}
