# shellcheck shell=bash
# The writer's cases' common ground (load textfile_helpers): dht11-textfile
# against the simulated board, in a folder, lock and stand-in settings of
# each case's own. Settings from the test's environment:
#   DHT11_TEST_PROGRAM   the dht11 under test (dht11-sim, or dht11 on the
#                        board that stands in for libwiringPi.so); the
#                        writer's default, the dht11-any beside it, too
#   DHT11_TEST_EMULATOR  words run before it (qemu-arm ...), if any
#   DHT11_TEST_WRITER    the writer, app/dht11-textfile by default (another
#                        writer to try the cases on, its loop beside it)
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

fakes=$DHT11_SOURCE_DIR/tests/fakes
writer=${DHT11_TEST_WRITER:-$DHT11_SOURCE_DIR/app/dht11-textfile}

# Nothing of the caller's own settings reaches a case: only what it sets.
setup() { textfile_setup; }
textfile_setup() {
    local name
    for name in $(env | sed -n 's/^\(FAKE_[A-Z_]*\|DHT11_SIM_[A-Z_]*\|WIRINGPI_[A-Z_]*\|DHT11_ROOM\|DHT11_TWICE\|DHT11_LOCK[A-Z_]*\|DHT11_READ_TIMEOUT\|DHT11_PROGRAM\|DHT11_MQTT_[A-Z_]*\)=.*/\1/p'); do
        unset "$name"
    done
    # The harness's own DHT11_ names (DHT11_SOURCE_DIR...) are no settings:
    # kept for the case, not passed to the writer, which refuses them.
    for name in $(env | sed -n 's/^\(DHT11_[A-Za-z0-9_]*\)=.*/\1/p'); do
        case $name in DHT11_TEST_*) ;; *) export -n "${name?}" ;; esac
    done
    work=$BATS_TEST_TMPDIR
    metrics=$work/metrics
    mkdir "$metrics"
    # The writer's own scratch (mosquitto_pub's settings, the password's
    # copy) in the case's folder: a writer planted to leave it leaves it
    # there, never in /tmp.
    mkdir "$work/tmp"
    export TMPDIR=$work/tmp
    # dht11, dht11-any, sleep, date, chmod and mv from tests/fakes: the
    # board, counted runs, no waiting, a settable clock, a stop on cue.
    export FAKE_PROGRAM="${DHT11_TEST_EMULATOR:+$DHT11_TEST_EMULATOR }$DHT11_TEST_PROGRAM"
    export FAKE_RUNS=$work/runs DHT11_LOCK=$work/lock
    pin=7 labels='pin="7"'
}

# The writer on ARGS, the fakes first on its PATH ($writer_path in
# their place): its status in $status (under run), what it said in
# $work/err. Bounded, so that a writer that hangs fails the case.
run_writer() {
    rm -f "$FAKE_RUNS"
    PATH=${writer_path:-$fakes:/usr/bin:/bin} timeout 120 "$writer" "$@" 2>"$work/err"
}
# The same on the case's folder.
write() { run_writer "$@" "$metrics"; }

# A value of pin $pin's file, the series labelled $labels exactly.
metric() {
    series="$1{$labels} " awk 'index($0, ENVIRON["series"]) == 1 { print substr($0, length(ENVIRON["series"]) + 1) }' \
        "$metrics/dht11-$pin.prom" 2>/dev/null
}
failed_for() { sed -n 's/^dht11_last_attempt_failure_reason{.*,reason="\(.*\)"} 1$/\1/p' "$metrics/dht11-$pin.prom"; }
runs() { cat "$FAKE_RUNS" 2>/dev/null; }
said() { cat "$work/err"; }

is() {  # WHAT GOT WANTED
    [ "$2" = "$3" ] || fail "$1 is '$2', not '$3' (the writer said: $(said))"
}

# The file the last write left, and its status, as named: status=N,
# temp=C and hum=RATIO (empty: none kept), success=1|0, runs=N (dht11's;
# empty: never run), reason=WHY (empty: a reading). Whatever the outcome,
# the file has the attempt's time, six gauges where it holds a reading, no
# temporary file beside it, and promtool takes it.
assert_recorded() {
    local want
    for want in "$@"; do
        case $want in
            status=*) is "the status" "${status-}" "${want#*=}" ;;
            temp=*) is "the temperature" "$(metric dht11_temperature_celsius)" "${want#*=}" ;;
            hum=*) is "the humidity" "$(metric dht11_humidity_ratio)" "${want#*=}" ;;
            success=*) is "the last attempt's success" "$(metric dht11_last_attempt_success)" "${want#*=}" ;;
            runs=*) is "the runs of dht11" "$(runs)" "${want#*=}" ;;
            reason=*) is "the failure's reason" "$(failed_for)" "${want#*=}" ;;
            *) fail "assert_recorded: no such field: $want" ;;
        esac
    done
    [ -n "$(metric dht11_last_attempt_timestamp_seconds)" ] || fail "no time of the attempt"
    if [ -n "$(metric dht11_temperature_celsius)" ]; then
        is "the gauges" "$(grep -c '^# TYPE dht11_.* gauge$' "$metrics/dht11-$pin.prom")" 6
    fi
    assert_no_temporary_file
    assert_promtool_takes "$metrics/dht11-$pin.prom"
}

assert_no_temporary_file() {
    is "what is left beside the file" "$(find "$metrics" -name '.dht11-*')" ""
}

assert_promtool_takes() {  # FILE
    command -v promtool >/dev/null || skip "not installed: promtool (package prometheus)"
    local said
    said=$(promtool check metrics <"$1" 2>&1) || fail "promtool check metrics: $said"
}

# WRITER's failure reasons, one a line, in its table's order.
table_reasons() {  # WRITER
    sed -n "/^reason_table=\$(cat <<'EOF'\$/,/^EOF\$/p" "$1" | sed '1d; $d' | cut -d ' ' -f 1
}
# The lines of a pin's file with a reading: seven series (five gauges and
# two counters), each with its HELP and TYPE, then a series a reason
# under one HELP and TYPE.
file_lines() { echo $((7 * 3 + 2 + $(table_reasons "$writer" | wc -l))); }
