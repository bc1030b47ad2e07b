#!/bin/sh
# dht11-textfile against the simulated board, in a fresh folder each case:
# the file each outcome leaves, and its exit status.
#   textfile_test.sh outcomes DHT11_SIM [EMULATOR...]
#   textfile_test.sh atomic DHT11_SIM [EMULATOR...]   a reader never sees half a file
#   textfile_test.sh exporter DHT11_SIM [EMULATOR...] Debian's node exporter serves it
# (tests/checks/install.sh has systemd-analyze verify the units as installed.)
# Skipped (77) where the tool a case needs is not installed.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
what=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# dht11 and sleep from tests/stand-ins: the board, counted runs, no waiting.
stand_ins() {
    STAND_IN_PROGRAM=$* STAND_IN_RUNS=$work/runs
    export STAND_IN_PROGRAM STAND_IN_RUNS
}

# One case: a fresh metrics folder unless KEEP=1, then the writer.
write() {
    [ "${KEEP:-0}" = 1 ] || { rm -rf "$work/metrics"; mkdir -p "$work/metrics"; }
    rm -f "$work/runs"
    PATH=$top/tests/stand-ins:/usr/bin:/bin "$top/app/dht11-textfile" "$@" "$work/metrics" 2>"$work/err"
}
metric() { sed -n "s/^$1{pin=\"7\"} //p" "$work/metrics/dht11-7.prom"; }
expect() {  # NAME STATUS WANTED_STATUS TEMP HUM SUCCESS RUNS
    [ "$2" = "$3" ] || fail "$1: status $2, not $3"
    [ "$(metric dht11_temperature_celsius)" = "$4" ] || fail "$1: temperature '$(metric dht11_temperature_celsius)', not '$4'"
    [ "$(metric dht11_humidity_percent)" = "$5" ] || fail "$1: humidity '$(metric dht11_humidity_percent)', not '$5'"
    [ "$(metric dht11_last_attempt_success)" = "$6" ] || fail "$1: success '$(metric dht11_last_attempt_success)', not '$6'"
    [ "$(cat "$work/runs" 2>/dev/null)" = "$7" ] || fail "$1: $(cat "$work/runs" 2>/dev/null) runs of dht11, not $7"
    [ -n "$(metric dht11_last_attempt_timestamp_seconds)" ] || fail "$1: no time of the attempt"
    if [ -n "$4" ]; then
        [ "$(grep -c '^# TYPE dht11_.* gauge$' "$work/metrics/dht11-7.prom")" = 5 ] || fail "$1: not five gauges"
    fi
    [ -z "$(find "$work/metrics" -name '.dht11-*')" ] || fail "$1: a temporary file is left"
}

case $what in
outcomes)
    stand_ins "$@"
    write 7; expect valid_reading $? 0 23.0 45.0 1 1
    STAND_IN_INVALID_FIRST=2 write 7; expect invalid_twice_then_valid $? 0 23.0 45.0 1 3
    [ "$(wc -l <"$work/metrics/dht11-7.prom")" = 15 ] || fail "valid reading: not 15 lines"
    read_at=$(metric dht11_reading_timestamp_seconds)
    KEEP=1 STAND_IN_INVALID_FIRST=99 write 7; expect always_invalid_keeps_the_last_values $? 1 23.0 45.0 0 5
    [ "$(metric dht11_reading_timestamp_seconds)" = "$read_at" ] || fail "always invalid: the reading's time moved"
    DHT11_SIM_SETUP_FAIL=access write 7; expect setup_failure $? 1 "" "" 0 1
    grep -q 'Unable to open /dev/mem or /dev/gpiomem' "$work/err" || fail "setup failure: wiringPi's message not passed on"
    DHT11_SIM_POLL_US=6 write 7; expect false_0_0_is_no_reading $? 1 "" "" 0 5
    DHT11_SIM_TEMP=21.5 write --twice 7; expect twice_agreeing $? 0 21.5 45.0 1 2
    STAND_IN_TEMPS="21.0 21.128" write --twice 7; expect twice_disagreeing $? 1 "" "" 0 2
    WIRINGPI_DEBUG=1 write 7; expect debug_lines_first $? 0 23.0 45.0 1 1
    write 7x; [ $? = 2 ] || fail "pin 7x: not refused"
    grep -qx "dht11-textfile: not a pin number: '7x'" "$work/err" || fail "pin 7x: $(cat "$work/err")"
    write ../7; [ $? = 2 ] || fail "pin ../7: not refused"
    ;;
atomic)
    # A reader that checks each file it reads is whole, while the writer
    # replaces it, on readings of three lengths.
    stand_ins "$@"
    write 7
    reads=0 torn=0
    (
        i=0
        while [ $i -lt 150 ]; do
            STAND_IN_TEMPS="2.0 23.155 100.12" STAND_IN_INVALID_FIRST=$((i % 3)) KEEP=1 write 7 || :
            i=$((i + 1))
        done
        touch "$work/done"
    ) &
    while [ ! -e "$work/done" ]; do
        text=$(cat "$work/metrics/dht11-7.prom")
        reads=$((reads + 1))
        case $text in
            "# HELP dht11_temperature_celsius "*'dht11_last_attempt_timestamp_seconds{pin="7"} '[0-9]*) ;;
            *) torn=$((torn + 1)); echo "torn read: $text" | head -n 3 ;;
        esac
        [ "$(printf '%s\n' "$text" | wc -l)" = 15 ] || torn=$((torn + 1))
    done
    wait
    echo "atomic: $reads reads while the file was replaced 150 times, $torn torn"
    [ "$torn" = 0 ] || fail "a reader saw part of a file"
    [ "$reads" -gt 50 ] || fail "only $reads reads"
    ;;
exporter)
    exporter=$(command -v prometheus-node-exporter) || { echo "no prometheus-node-exporter: skipped"; exit 77; }
    stand_ins "$@"
    write 7
    port=$((20000 + $$ % 20000))
    "$exporter" --web.listen-address=127.0.0.1:$port --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$work/metrics" >"$work/exporter.log" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
        curl -sf "http://127.0.0.1:$port/metrics" >"$work/served" 2>/dev/null && break
        sleep 0.1
    done
    kill $pid
    for line in 'dht11_temperature_celsius{pin="7"} 23' 'dht11_humidity_percent{pin="7"} 45' \
        'dht11_last_attempt_success{pin="7"} 1' 'node_textfile_scrape_error 0'; do
        grep -qxF "$line" "$work/served" || fail "the exporter does not serve: $line"
    done
    [ "$failures" = 0 ] || { cat "$work/exporter.log"; grep -E '^(dht11|node_textfile)' "$work/served"; }
    echo "exporter: $(grep -c '^dht11_' "$work/served") dht11 series served, $(grep '^node_textfile_scrape_error' "$work/served")"
    ;;
*) echo "usage: textfile_test.sh outcomes|atomic|exporter ..." >&2; exit 2 ;;
esac
[ "$failures" = 0 ] && echo "$what: passed"
[ "$failures" = 0 ]
