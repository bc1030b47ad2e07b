#!/bin/sh
# dht11-textfile against the simulated board, in a fresh folder each case:
# the file each outcome leaves, and its exit status.
#   textfile_test.sh outcomes DHT11_SIM [EMULATOR...]
#   textfile_test.sh atomic DHT11_SIM [EMULATOR...]   a reader never sees half a file
#   textfile_test.sh held DHT11_SIM                   two writers at once take turns; an
#                                                     ended one, and one that waited too
#                                                     long for its turn, record a failure
#   textfile_test.sh units SOURCE_DIR                 the docs' start timeout and lock wait
#                                                     are the unit's and the writer's
#   textfile_test.sh exporter DHT11_SIM [EMULATOR...] Debian's node exporter serves it
#   textfile_test.sh installed BUILD_DIR              as cmake --install leaves it, on
#                                                     its default folder (root: a mount
#                                                     namespace of its own)
# (tests/checks/install.sh has systemd-analyze verify the units as installed.)
# Skipped (77), naming the package, where a tool a case needs is not
# installed (a run with CI set fails on any skip: tests/run_all.sh).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
what=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "$*: skipped"; exit 77; }

# dht11, sleep and date from tests/stand-ins: the board, counted runs, no
# waiting, a settable clock; each case's own lock.
stand_ins() {
    STAND_IN_PROGRAM=$* STAND_IN_RUNS=$work/runs DHT11_LOCK=$work/lock
    export STAND_IN_PROGRAM STAND_IN_RUNS DHT11_LOCK
}

# One case: a fresh metrics folder unless KEEP=1, then the writer.
write() {
    [ "${KEEP:-0}" = 1 ] || { rm -rf "$work/metrics"; mkdir -p "$work/metrics"; }
    rm -f "$work/runs"
    PATH=${WRITER_PATH:-$top/tests/stand-ins:/usr/bin:/bin} "$top/app/dht11-textfile" "$@" "$work/metrics" 2>"$work/err"
}
# A value of pin 7's file, the series labelled $labels exactly.
labels='pin="7"'
metric() {
    series="$1{$labels} " awk 'index($0, ENVIRON["series"]) == 1 { print substr($0, length(ENVIRON["series"]) + 1) }' \
        "$work/metrics/dht11-7.prom" 2>/dev/null
}
failed_for() { sed -n 's/^dht11_last_attempt_failure_reason{.*,reason="\(.*\)"} 1$/\1/p' "$work/metrics/dht11-7.prom"; }
expect() {  # NAME STATUS WANTED_STATUS TEMP HUM SUCCESS RUNS [REASON]
    [ "$2" = "$3" ] || fail "$1: status $2, not $3"
    [ "$(metric dht11_temperature_celsius)" = "$4" ] || fail "$1: temperature '$(metric dht11_temperature_celsius)', not '$4'"
    [ "$(metric dht11_humidity_ratio)" = "$5" ] || fail "$1: humidity '$(metric dht11_humidity_ratio)', not '$5'"
    [ "$(metric dht11_last_attempt_success)" = "$6" ] || fail "$1: success '$(metric dht11_last_attempt_success)', not '$6'"
    [ "$(cat "$work/runs" 2>/dev/null)" = "$7" ] || fail "$1: $(cat "$work/runs" 2>/dev/null) runs of dht11, not $7"
    [ "$(failed_for)" = "${8:-}" ] || fail "$1: failed for '$(failed_for)', not '${8:-}'"
    [ -n "$(metric dht11_last_attempt_timestamp_seconds)" ] || fail "$1: no time of the attempt"
    if [ -n "$4" ]; then
        [ "$(grep -c '^# TYPE dht11_.* gauge$' "$work/metrics/dht11-7.prom")" = 6 ] || fail "$1: not six gauges"
    fi
    [ -z "$(find "$work/metrics" -name '.dht11-*')" ] || fail "$1: a temporary file is left"
    if command -v promtool >/dev/null; then
        said=$(promtool check metrics <"$work/metrics/dht11-7.prom" 2>&1) || fail "$1: promtool check metrics: $said"
    elif [ -n "${CI:-}" ]; then
        fail "$1: not installed: promtool (package prometheus), with CI set"
    fi
}

case $what in
outcomes)
    stand_ins "$@"
    write 7; expect valid_reading $? 0 23.0 0.45 1 1
    STAND_IN_INVALID_FIRST=2 write 7; expect invalid_twice_then_valid $? 0 23.0 0.45 1 3
    [ "$(wc -l <"$work/metrics/dht11-7.prom")" = 33 ] || fail "valid reading: not 33 lines"
    KEEP=1 STAND_IN_INVALID_FIRST=99 write 7; expect always_invalid_keeps_the_last_values $? 1 23.0 0.45 0 5 invalid_data
    DHT11_SIM_SETUP_FAIL=access write 7; expect setup_failure $? 1 "" "" 0 1 setup
    grep -q 'Unable to open /dev/mem or /dev/gpiomem' "$work/err" || fail "setup failure: wiringPi's message not passed on"
    DHT11_SIM_POLL_US=6 write 7; expect false_0_0_is_no_reading $? 1 "" "" 0 5 zero_reading
    DHT11_SIM_TEMP=21.5 DHT11_SIM_HUM=38.0 write --twice 7; expect twice_agreeing $? 0 21.5 0.38 1 2
    STAND_IN_TEMPS="21.0 21.128" write --twice 7; expect twice_disagreeing $? 1 "" "" 0 2 disagreeing
    WIRINGPI_DEBUG=1 write 7; expect debug_lines_first $? 0 23.0 0.45 1 1
    DHT11_SIM_HUM=100.0 write 7; expect humidity_a_ratio $? 0 23.0 1 1 1

    # A failed attempt keeps the reading's time while the attempt's moves on;
    # the counters go on from the previous file.
    STAND_IN_NOW=1000 write 7
    KEEP=1 STAND_IN_NOW=1060 STAND_IN_INVALID_FIRST=99 write 7
    KEEP=1 STAND_IN_NOW=1120 DHT11_SIM_SETUP_FAIL=access write 7
    for want in reading_timestamp_seconds:1000 last_attempt_timestamp_seconds:1120 \
        reading_attempts_total:3 reading_failures_total:2; do
        [ "$(metric "dht11_${want%:*}")" = "${want#*:}" ] || fail "after a reading and two failures: dht11_${want%:*} is $(metric "dht11_${want%:*}"), not ${want#*:}"
    done

    # The pin as dht11 reads it names the file and the label.
    write 07; expect pin_07_is_pin_7 $? 0 23.0 0.45 1 1
    [ "$(ls "$work/metrics")" = dht11-7.prom ] || fail "pin 07: files $(ls "$work/metrics")"
    for pin in 7x ../7 ''; do
        write "$pin"; [ $? = 2 ] || fail "pin '$pin': not refused"
        grep -qx "dht11-textfile: not a pin number: '$pin'" "$work/err" || fail "pin '$pin': $(cat "$work/err")"
    done
    # Pins that dht11 refuses: no file, never a success.
    for pin in 40 63; do
        write $pin; [ $? = 2 ] || fail "pin $pin: status not 2"
        [ -z "$(ls -A "$work/metrics")" ] || fail "pin $pin: leaves $(ls -A "$work/metrics")"
        grep -q "^dht11: pin $pin is no GPIO" "$work/err" || fail "pin $pin: dht11's message not passed on: $(cat "$work/err")"
    done
    # Exit 0 without a reading line: a failure that keeps the values.
    write 7; KEEP=1 STAND_IN_SILENT=1 write 7; expect exit_0_without_a_reading_line $? 1 23.0 0.45 0 1 no_reading
    # No dht11, no folder: the writer's own one line, status 1. Its PATH
    # holds this machine's programs but dht11's, which may be installed.
    mkdir "$work/no-dht11"
    for dir in /bin /usr/bin; do
        find "$dir/" -maxdepth 1 ! -type d ! -name 'dht11*' -exec ln -sf -t "$work/no-dht11" {} +
    done
    write 7; KEEP=1 WRITER_PATH=$work/no-dht11 write 7; expect no_dht11_program $? 1 23.0 0.45 0 "" no_program
    [ "$(wc -l <"$work/err")" = 1 ] && grep -q '^dht11-textfile: no dht11 program on PATH' "$work/err" ||
        fail "no dht11: $(cat "$work/err")"
    PATH=$top/tests/stand-ins:/usr/bin:/bin "$top/app/dht11-textfile" 7 "$work/none" 2>"$work/err"
    [ $? = 3 ] || fail "no folder: status not 3"
    [ "$(cat "$work/err")" = "dht11-textfile: no folder $work/none (the node exporter's textfile folder; is it installed?)" ] ||
        fail "no folder: $(cat "$work/err")"
    [ ! -e "$work/runs" ] || fail "no folder: dht11 was run"

    # Per-pin settings as the unit reads them from /etc/default/dht11-textfile-7.
    printf '%s\n' '# the kitchen' 'DHT11_ROOM="the \"big\" kitchen"' 'DHT11_TWICE=yes' >"$work/settings"
    (set -a && . "$work/settings" && set +a && DHT11_SIM_TEMP=19.0 write 7)
    labels='pin="7",room="the \"big\" kitchen"'
    expect settings_room_and_twice $? 0 19.0 0.45 1 2
    labels='pin="7"'
    DHT11_TWICE=1 write 7; [ $? = 2 ] || fail "DHT11_TWICE=1: not refused"
    grep -qx "dht11-textfile: DHT11_TWICE is yes or no, not '1'" "$work/err" || fail "DHT11_TWICE=1: $(cat "$work/err")"
    DHT11_TWICE=no write 7; expect twice_no $? 0 23.0 0.45 1 1

    # Usage errors.
    for args in "" "7 $work/metrics extra" "--twice"; do
        # shellcheck disable=SC2086
        PATH=$top/tests/stand-ins:/usr/bin:/bin "$top/app/dht11-textfile" $args 2>"$work/err"
        [ $? = 2 ] || fail "usage '$args': status not 2"
        grep -qx 'usage: dht11-textfile \[--twice\] PIN \[FOLDER\]' "$work/err" || fail "usage '$args': $(cat "$work/err")"
    done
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
            "# HELP dht11_temperature_celsius "*'dht11_last_attempt_failure_reason{pin="7",reason="error"} 0') ;;
            *) torn=$((torn + 1)); echo "torn read: $text" | head -n 3 ;;
        esac
        [ "$(printf "%s\n" "$text" | wc -l)" = 33 ] || torn=$((torn + 1))
    done
    wait
    echo "atomic: $reads reads while the file was replaced 150 times, $torn torn"
    [ "$torn" = 0 ] || fail "a reader saw part of a file"
    [ "$reads" -gt 50 ] || fail "only $reads reads"
    ;;
held)
    # Two writers started together on one pin, each dht11 run lasting
    # 0.3 s and logged: both read, one after the other, and both count.
    stand_ins "$@"
    mkdir "$work/metrics"
    STAND_IN_LOG=$work/log KEEP=1 write 7 & first=$!
    STAND_IN_LOG=$work/log KEEP=1 write 7 & second=$!
    wait $first; [ $? = 0 ] || fail "two at once: the first writer got no reading"
    wait $second; [ $? = 0 ] || fail "two at once: the second writer got no reading"
    awk 'NR % 2 == 1 && $1 != "start" || NR % 2 == 0 && ($1 != "end" || $2 != pid) { bad = 1 } { pid = $2 }
        END { exit bad || NR != 4 }' "$work/log" || fail "two at once: the runs overlap: $(tr '\n' ' ' <"$work/log")"
    [ "$(metric dht11_reading_attempts_total)" = 2 ] || fail "two at once: $(metric dht11_reading_attempts_total) attempts counted, not 2"

    # A writer ended while dht11 hangs (SIGTERM to all its processes, as
    # systemd does at the start timeout): a failed attempt, the values kept.
    write 7
    rm "$work/runs"
    (
        export STAND_IN_HANGS=1 PATH=$top/tests/stand-ins:/usr/bin:/bin
        exec setsid "$top/app/dht11-textfile" 7 "$work/metrics" 2>"$work/err"
    ) &
    writer=$!
    i=0
    until [ -e "$work/runs" ] || [ $i -ge 100 ]; do
        /bin/sleep 0.05; i=$((i + 1))
    done
    kill -s TERM -- -"$writer"
    wait "$writer"
    expect ended_while_dht11_hangs $? 1 23.0 0.45 0 1 ended

    # The lock held longer than the writer waits (another pin's readings):
    # a failed attempt of its own reason, dht11 never run, the values kept.
    write 7
    (exec 8>>"$work/lock" && flock 8 && exec /bin/sleep 5) & holder=$!
    i=0
    until ! flock -n "$work/lock" true || [ $i -ge 100 ]; do
        /bin/sleep 0.05; i=$((i + 1))
    done
    KEEP=1 DHT11_LOCK_WAIT=1 write 7
    expect lock_held_too_long $? 1 23.0 0.45 0 "" busy
    grep -qx "dht11-textfile: the lock $work/lock was held for 1 s: another pin's reading" "$work/err" ||
        fail "lock held: $(cat "$work/err")"
    kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
    DHT11_LOCK_WAIT=1s write 7; [ $? = 2 ] || fail "DHT11_LOCK_WAIT=1s: not refused"
    ;;
units)
    # The unit's start timeout and the writer's lock wait, as the README and
    # the manual page copy them; the wait below the timeout. A tree with the
    # unit's timeout changed must fail.
    figures() {  # SOURCE_DIR: prints what disagrees
        timeout=$(sed -n 's/^TimeoutStartSec=\([0-9]*\)s$/\1/p' "$1/app/dht11-textfile@.service")
        lock_wait=$(sed -n 's/^lock_wait=${DHT11_LOCK_WAIT:-\([0-9]*\)}$/\1/p' "$1/app/dht11-textfile")
        [ -n "$timeout" ] && [ -n "$lock_wait" ] || echo "no TimeoutStartSec=Ns in the unit, or no default lock wait in the writer"
        [ "${lock_wait:-0}" -lt "${timeout:-0}" ] || echo "the lock wait ($lock_wait s) is not below the start timeout ($timeout s)"
        tr '\n' ' ' <"$1/README.md" | grep -q "ended after $timeout s and recorded as failed" || echo "README.md: not ended after $timeout s"
        grep -qx "A start that lasts $timeout s is ended and recorded as failed." "$1/docs/dht11-textfile.1" ||
            echo "dht11-textfile.1: not a start that lasts $timeout s"
        tr '\n' ' ' <"$1/README.md" | grep -q "held the lock $lock_wait s)" || echo "README.md: not a lock held $lock_wait s"
        grep -qx "by default $lock_wait: two readings with" "$1/docs/dht11-textfile.1" || echo "dht11-textfile.1: not a lock wait of $lock_wait s"
    }
    said=$(figures "$1")
    [ -z "$said" ] || fail "figures: $said"
    mkdir -p "$work/tree/app" "$work/tree/docs"
    cp "$1/README.md" "$work/tree/" && cp "$1/app/dht11-textfile" "$work/tree/app/" && cp "$1/docs/dht11-textfile.1" "$work/tree/docs/"
    sed 's/^TimeoutStartSec=.*/TimeoutStartSec=40s/' "$1/app/dht11-textfile@.service" >"$work/tree/app/dht11-textfile@.service"
    [ -n "$(figures "$work/tree")" ] || fail "figures: a unit with a timeout of 40 s passes"
    ;;
exporter)
    exporter=$(command -v prometheus-node-exporter) || skip "not installed: prometheus-node-exporter (package prometheus-node-exporter)"
    command -v curl >/dev/null || skip "not installed: curl (package curl)"
    stand_ins "$@"
    # A room only this run writes: what is served is this exporter's, not
    # another's that holds the port and serves a file of its own.
    DHT11_ROOM=run-$$ write 7
    labels="pin=\"7\",room=\"run-$$\""
    # A port of its own: one that another holds, the exporter ends on, and
    # the next is tried.
    : >"$work/served"
    for port in $((20000 + $$ % 20000)) $((20000 + ($$ + 7919) % 20000)) $((20000 + ($$ + 15838) % 20000)); do
        "$exporter" --web.listen-address=127.0.0.1:$port --collector.disable-defaults --collector.textfile \
            --collector.textfile.directory="$work/metrics" >"$work/exporter.log" 2>&1 &
        pid=$!
        for _ in $(seq 50); do
            kill -0 $pid 2>/dev/null || break
            curl -sf "http://127.0.0.1:$port/metrics" >"$work/served" 2>/dev/null && break
            sleep 0.1
        done
        ! kill $pid 2>/dev/null || break
        echo "exporter: none on port $port: $(tail -n 1 "$work/exporter.log")"
        : >"$work/served"
    done
    for line in "dht11_temperature_celsius{$labels} 23" "dht11_humidity_ratio{$labels} 0.45" \
        "dht11_last_attempt_success{$labels} 1" 'node_textfile_scrape_error 0'; do
        grep -qxF "$line" "$work/served" || fail "the exporter does not serve: $line"
    done
    [ "$failures" = 0 ] || { cat "$work/exporter.log"; grep -E '^(dht11|node_textfile)' "$work/served"; }
    echo "exporter: $(grep -c '^dht11_' "$work/served") dht11 series served, $(grep '^node_textfile_scrape_error' "$work/served")"
    ;;
installed)
    # The tree as cmake --install leaves it (the writer finding the loop in
    # ../share/dht11, and dht11 beside it, reading the board that stands in
    # for libwiringPi.so), writing its default folder: in a mount namespace
    # of its own, on a small filesystem of its own, not /tmp's.
    [ "$(id -u)" = 0 ] || skip "not root"
    getent passwd prometheus >/dev/null || skip "no prometheus user (prometheus-node-exporter)"
    DESTDIR=$work/root cmake --install "$1" --prefix /usr >/dev/null || fail "cmake --install $1"
    unshare -m sh "$0" installed-here "$work/root" "$1/board-lib" || failures=$((failures + 1))
    ;;
installed-here)
    # The board stands in for libwiringPi.so where the system would look.
    root=$1 folder=/var/lib/prometheus/node-exporter LD_LIBRARY_PATH=$2
    export LD_LIBRARY_PATH
    mount -t tmpfs -o size=64k,mode=0755 dht11-test /var/lib && mkdir -p $folder || fail "no folder of its own"
    file=$folder/dht11-7.prom
    run() { PATH=$root/usr/bin:$top/tests/stand-ins:/usr/bin:/bin DHT11_LOCK=$work/lock "$root/usr/bin/dht11-textfile" "$@" 2>"$work/err"; }
    # umask 077 and an unwritable TMPDIR on another filesystem: the file is
    # still whole, readable by the exporter's own user, and renamed in place.
    (umask 077 && TMPDIR=/proc run 7); [ $? = 0 ] || fail "installed: no reading: $(cat "$work/err")"
    served=$(runuser -u prometheus -- cat $file) || fail "installed: the prometheus user cannot read $file"
    case $served in *'dht11_temperature_celsius{pin="7"} 23.0'*) ;; *) fail "installed: $file holds: $served" ;; esac
    [ "$(ls -A $folder)" = dht11-7.prom ] || fail "installed: the folder holds $(ls -A $folder)"
    # A failed attempt keeps the reading's time while the attempt's moves on.
    read_at=$(sed -n 's/^dht11_reading_timestamp_seconds{pin="7"} //p' $file)
    /bin/sleep 1.1
    DHT11_SIM_PIN=none run 7; [ $? = 1 ] || fail "installed: no sensor: status not 1"
    [ "$(sed -n 's/^dht11_reading_timestamp_seconds{pin="7"} //p' $file)" = "$read_at" ] || fail "installed: the reading's time moved"
    [ "$(sed -n 's/^dht11_last_attempt_timestamp_seconds{pin="7"} //p' $file)" -gt "$read_at" ] || fail "installed: the attempt's time did not move"
    grep -qx 'dht11_last_attempt_success{pin="7"} 0' $file || fail "installed: no sensor recorded as a success"
    # A refused pin: status 2, nothing recorded.
    run 40; [ $? = 2 ] || fail "installed: pin 40: status not 2"
    [ ! -e $folder/dht11-40.prom ] || fail "installed: pin 40 left a file"
    # Usage errors: 2.
    run; [ $? = 2 ] || fail "installed: no pin: status not 2"
    run 7 $folder more; [ $? = 2 ] || fail "installed: three arguments: status not 2"
    # A good reading that cannot be written (the filesystem full): status 1,
    # the old file whole, no temporary file left.
    before=$(cat $file)
    dd if=/dev/zero of=/var/lib/filler bs=4k 2>/dev/null
    run 7; [ $? = 3 ] || fail "installed: a full filesystem: status not 3"
    grep -qx "dht11-textfile: cannot write $file" "$work/err" || fail "installed: a full filesystem: $(cat "$work/err")"
    [ "$(cat $file)" = "$before" ] || fail "installed: a full filesystem: the old file changed"
    [ "$(ls -A $folder)" = dht11-7.prom ] || fail "installed: a full filesystem: the folder holds $(ls -A $folder)"
    ;;
*) echo "usage: textfile_test.sh outcomes|atomic|held|units|exporter|installed ..." >&2; exit 2 ;;
esac
[ "$failures" = 0 ] && echo "$what: passed"
[ "$failures" = 0 ]
