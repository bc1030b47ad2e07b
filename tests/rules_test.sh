#!/bin/sh
# The shipped alert rules and the README's Prometheus set-up, with promtool.
#   rules_test.sh rules SOURCE_DIR DHT11_SIM
#       promtool check rules; the scenarios of tests/rules_test.yml, their
#       series made by the real writer on the board (tests/rules_series.sh),
#       pass under job node and under job dht11, each alert firing by the
#       README's stated delay after its fault; they fail on each broken
#       rule, on each stated delay a minute shorter, and on a writer with
#       a metric renamed
#   rules_test.sh readme SOURCE_DIR
#       the README's prometheus.yml passes promtool check config, its
#       rule_files pointed at the rules (fails pointed nowhere); its graph
#       queries draw no line for a dead sensor or a stopped writer (each
#       fails ungated); its stated delays are no shorter than the worst
#       case worked out from the rules, its config, the timer and the unit
#       (fails on each 10 s shorter)
# Skipped (77) without promtool (Debian's prometheus package).
set -u
command -v promtool >/dev/null || { echo "not installed: promtool (package prometheus): skipped"; exit 77; }
what=$1 top=$(cd "$2" && pwd) work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
readme=$top/README.md rules=$top/app/dht11.rules.yml

# A block of the README: the lines after its marker, within the fence, or
# up to the blank line for a table.
block() {  # MARKER [README]
    awk -v marker="<!-- $1: tests/rules_test.sh -->" '$0 == marker { at = 1; next }
        at == 1 { at = 2; if (/^```/) { fenced = 1; next } }
        at == 2 && (fenced ? /^```$/ : !NF) { exit } at == 2' "${2:-$readme}"
}
# Seconds of a duration as Prometheus or systemd write it: 1m30s, 50s, 1min.
seconds() {
    printf '%s\n' "$1" | awk '{ s = $0; t = 0
        while (match(s, /^[0-9]+(h|min|ms|m|s)/)) {
            n = substr(s, 1, RLENGTH); u = n; sub(/^[0-9]+/, "", u); n += 0
            t += u == "h" ? 3600 * n : u == "min" || u == "m" ? 60 * n : u == "ms" ? n / 1000 : n
            s = substr(s, RLENGTH + 1) }
        if (s != "") exit 1; print t }'
}

# What each alert's delay is made of, from its fault to its firing: the
# path the fault takes, and the rule's own wait. Paths: writer, the fault
# just after a reading began: the timer's next one (its period and
# accuracy), the writer's run (up to the unit's start timeout), the scrape
# after it ends, its timeout, the next evaluation; writer twice, as writer
# but a second attempt is needed to tell a writer that goes on from one
# that stopped (a new series); exporter, the fault just after a scrape: the
# next scrape, its timeout, the evaluation; stopped, the last attempt just
# after a scrape: the rule's window, from that scrape, and the evaluation.
paths='DHT11ExporterDown exporter
DHT11SensorFailing writer
DHT11NoTurn writer
DHT11NeverRead writer_twice
DHT11ReadingStale stopped'
# ALERT WORST OFFSET STATED lines ($work/delays), in seconds: OFFSET how
# long before the scrape that first shows the fault it came, at its worst
# phase; STATED the README's; from README (default the shipped one).
delays() {  # [README]
    config=$(block prometheus.yml "${1:-$readme}")
    setting() { v=$(printf '%s\n' "$config" | sed -n "s/^ *$1: *\([0-9a-z]*\).*/\1/p" | head -n 1); seconds "${v:-$2}"; }
    scrape=$(setting scrape_interval 1m) timeout=$(setting scrape_timeout 10s) evaluation=$(setting evaluation_interval 1m)
    calendar=$(sed -n 's/^OnCalendar=//p' "$top/app/dht11-textfile@.timer")
    period=$(systemd-analyze calendar --iterations=2 "$calendar" | awk -F ': ' '/Next elapse|Iter. #2/ { print $2 }' |
        while read -r at; do date -d "$at" +%s; done | awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }')
    accuracy=$(seconds "$(sed -n 's/^AccuracySec=//p' "$top/app/dht11-textfile@.timer" | grep . || echo 1min)")
    run=$(seconds "$(sed -n 's/^TimeoutStartSec=//p' "$top/app/dht11-textfile@.service")")
    if [ -z "$period" ] || [ -z "$accuracy" ] || [ -z "$run" ]; then
        fail "no timer period, accuracy or start timeout"
        return 1
    fi
    awk '/^ *- alert: / { a = $3 } /^ *for: / && a != "" { print a, $2; a = "" }
        /^ *- alert: DHT11ReadingStale/ { stale = 1 } stale && /^ *expr: changes\(/ {
            w = $0; sub(/^[^[]*\[/, "", w); sub(/\].*/, "", w); print "DHT11ReadingStale", w; stale = 0 }' "$rules" |
        while read -r alert wait; do echo "$alert $(seconds "$wait")"; done >"$work/waits"
    block alerts "${1:-$readme}" | awk -F '|' '$2 ~ /`DHT11/ { a = $2; gsub(/[ `]/, "", a); d = $4
        gsub(/ min/, "m", d); gsub(/ s/, "s", d); gsub(/ /, "", d); print a, d }' |
        while read -r alert stated; do echo "$alert $(seconds "$stated")"; done >"$work/stated"
    sed -n 's/^ *- alert: //p' "$rules" >"$work/alerts"
    while read -r alert; do
        path=$(printf '%s\n' "$paths" | awk -v a="$alert" '$1 == a { print $2 }')
        wait=$(awk -v a="$alert" '$1 == a { print $2 }' "$work/waits")
        stated=$(awk -v a="$alert" '$1 == a { print $2 }' "$work/stated")
        [ -n "$path" ] || { fail "$alert: no path worked out for its delay"; continue; }
        [ -n "$stated" ] || { fail "$alert: no delay stated in the README's alerts table"; continue; }
        tick=$((period + accuracy))
        case $path in
            writer) worst=$((tick + run + scrape + timeout + evaluation + ${wait:-0})) offset=$((tick + run + scrape)) ;;
            writer_twice) worst=$((2 * tick + run + scrape + timeout + evaluation + ${wait:-0})) offset=$((tick + run + scrape)) ;;
            exporter) worst=$((scrape + timeout + evaluation + ${wait:-0})) offset=$scrape ;;
            stopped) worst=$((${wait:-0} + evaluation)) offset=$((2 * scrape)) ;;
        esac
        echo "$alert $worst $offset $stated"
    done <"$work/alerts" >"$work/delays"
    awk '{ print $1 }' "$work/stated" | while read -r alert; do
        grep -q "^ *- alert: $alert\$" "$rules" || echo "$alert"
    done >"$work/unknown"
    [ ! -s "$work/unknown" ] || fail "the README states a delay for no such alert: $(cat "$work/unknown")"
}

case $what in
rules)
    sim=$3
    promtool check rules "$rules" || fail "promtool check rules $rules"
    delays
    # The scenarios as promtool test files, one a job, from a template:
    # TEMPLATE DELAYS OUT.
    for_jobs() {
        for job in node dht11; do
            awk -v job="$job" 'FILENAME == ARGV[1] { offset[$1] = $3; stated[$1] = $4; next }
                { gsub(/@JOB@/, job) }
                match($0, /@FIRES_BY:[A-Za-z0-9]+:[0-9]+@/) {
                    split(substr($0, RSTART + 1, RLENGTH - 2), f, ":")
                    at = int((60 * f[3] + 10 - offset[f[2]] + stated[f[2]]) / 60) * 60
                    $0 = substr($0, 1, RSTART - 1) at "s" substr($0, RSTART + RLENGTH) }
                { print }' "$2" "$1" >"$3-$job.yml"
        done
    }
    scenarios() {  # TEMPLATE [DELAYS]: promtool test rules under both jobs
        for_jobs "$1" "${2:-$work/delays}" "$work/scenarios"
        promtool test rules "$work/scenarios-node.yml" "$work/scenarios-dht11.yml"
    }
    cp "$rules" "$work/dht11.rules.yml"
    series="sh $top/tests/rules_series.sh"
    $series "$top/app/dht11-textfile" "$sim" "$top/tests/rules_test.yml" >"$work/template.yml" ||
        fail "the writer's series for the scenarios"
    scenarios "$work/template.yml" || fail "promtool test rules: the shipped rules, under job node or job dht11"

    # Each broken rule below must make the test fail: WHAT|sed script.
    while IFS='|' read -r broken script; do
        sed "$script" "$rules" >"$work/dht11.rules.yml"
        ! cmp -s "$rules" "$work/dht11.rules.yml" || { fail "$broken: the sed script changed nothing"; continue; }
        if scenarios "$work/template.yml" >"$work/said" 2>&1; then
            fail "promtool test rules passes on $broken"
        else
            echo "fails, as it must, on $broken"
        fi
    done <<'BROKEN'
stale judged by the Pi's clock|s/expr: changes(.*/expr: time() - dht11_last_attempt_timestamp_seconds > 600/
stale on a series just appeared|/changes(/s/ and dht11_last_attempt_timestamp_seconds offset 10m//
stale on a series no longer served|/^ *expr: changes(/s/ and dht11_last_attempt_timestamp_seconds$//
stale on a failing sensor (the reading's time)|/^ *expr: changes(/s/dht11_last_attempt_timestamp_seconds/dht11_reading_timestamp_seconds/g
failing on a stopped writer|/unless_busy\[10m\]) == 0 and/s/ unless changes(.*//
failing on a pin that never read|/unless_busy\[10m\]) == 0 and/s/ and dht11_reading_timestamp_seconds//
failing forgotten at each busy attempt|s/last_over_time(pin:dht11_last_attempt_success:unless_busy\[10m\]) == 0 and/pin:dht11_last_attempt_success:unless_busy == 0 and/
never read on a sensor that has|s/ unless dht11_reading_timestamp_seconds//
never read on a stopped writer|/== 0 unless dht11_reading/s/ unless changes(.*//
busy taken for the sensor's failure|s/expr: dht11_last_attempt_success unless ignoring (reason) .*/expr: dht11_last_attempt_success/
an exporter down unnoticed|s/expr: up == 0 and/expr: absent(up) and/
an exporter down noticed under job dht11 only|s/expr: up == 0 and/expr: up{job="dht11"} == 0 and/
an exporter down that never served dht11 series|s/expr: up == 0 and on .*/expr: up == 0/
an exporter down kept after its files went|/or 0 \* group by/d
an exporter down forgotten while still down|/or (last_over_time(instance:/d
no turn on any failure|s/dht11_last_attempt_failure_reason{reason="busy"}) == 1/dht11_last_attempt_failure_reason) == 1/
no turn on a stopped writer|/reason="busy"}) == 1/s/ unless changes(.*//
BROKEN
    cp "$rules" "$work/dht11.rules.yml"

    # Each stated delay a minute shorter: its scenario's check must fail.
    while read -r planted; do
        awk -v a="$planted" '$1 == a { $4 -= 60 } { print }' "$work/delays" >"$work/shorter"
        if scenarios "$work/template.yml" "$work/shorter" >"$work/said" 2>&1; then
            fail "promtool test rules passes on $planted stated a minute shorter: no scenario holds its delay"
        else
            echo "fails, as it must, on $planted stated a minute shorter"
        fi
    done <"$work/alerts"

    # A metric renamed in a copy of the writer, run through one scenario
    # that needs it: METRIC|SCENARIO. The rules' test must fail.
    mkdir "$work/renamed"
    cp "$top/app/read_dht11.sh" "$work/renamed/"
    while IFS='|' read -r metric scenario; do
        sed "s/$metric/${metric}_renamed/g" "$top/app/dht11-textfile" >"$work/renamed/dht11-textfile"
        ! cmp -s "$top/app/dht11-textfile" "$work/renamed/dht11-textfile" || { fail "$metric: not in the writer"; continue; }
        chmod +x "$work/renamed/dht11-textfile"
        if ! $series "$work/renamed/dht11-textfile" "$sim" "$top/tests/rules_test.yml" "$scenario" >"$work/renamed.yml"; then
            fail "$metric renamed: no series for '$scenario'"
        elif [ "$(grep -c "${metric}_renamed{" "$work/renamed.yml")" = 0 ]; then
            fail "$metric renamed: the writer's copy does not write it"
        elif scenarios "$work/renamed.yml" >"$work/said" 2>&1; then
            fail "promtool test rules passes on a writer with $metric renamed"
        else
            echo "fails, as it must, on a writer with $metric renamed"
        fi
    done <<'RENAMED'
dht11_last_attempt_success|a writer that failed at minute 5 and stopped after it, failing then stopped
dht11_last_attempt_timestamp_seconds|a writer that failed at minute 5 and stopped after it, failing then stopped
dht11_reading_timestamp_seconds|a writer that failed at minute 5 and stopped after it, failing then stopped
dht11_last_attempt_failure_reason|pins that found the lock held
RENAMED
    ;;
readme)
    block prometheus.yml >"$work/block.yml"
    grep -q '/usr/share/dht11/dht11.rules.yml' "$work/block.yml" || fail "the README's prometheus.yml names no /usr/share/dht11/dht11.rules.yml"
    sed "s|/usr/share/dht11/dht11.rules.yml|$rules|" "$work/block.yml" >"$work/prometheus.yml"
    promtool check config "$work/prometheus.yml" || fail "promtool check config: the README's prometheus.yml"
    sed "s|/usr/share/dht11/dht11.rules.yml|$work/none.yml|" "$work/block.yml" >"$work/nowhere.yml"
    if promtool check config "$work/nowhere.yml" >/dev/null 2>&1; then
        fail "promtool check config passes with rules that are not there"
    fi

    # The stated delays against the worst case; then each 10 s shorter.
    short() { awk '$4 < $2 { printf "%s states %d s, the worst case is %d s\n", $1, $4, $2 }' "$work/delays"; }
    delays
    [ -z "$(short)" ] || fail "the README's alerts table: $(short)"
    cp "$work/delays" "$work/shipped"
    while read -r planted worst_case _; do
        below=$((worst_case - 10))
        awk -v a="$planted" -v d="$((below / 60)) min $((below % 60)) s" -F '|' 'BEGIN { OFS = "|" }
            $2 ~ "`" a "`" { $4 = " " d " " } { print }' "$readme" >"$work/README.md"
        delays "$work/README.md"
        if [ -z "$(short)" ]; then
            fail "a README stating $planted's delay 10 s below the worst case passes"
        else
            echo "fails, as it must, on $planted stated 10 s below the worst case ($(short | grep "^$planted "))"
        fi
    done <"$work/shipped"

    # The queries, in the README's order, and what each must give after an
    # hour: pin 7 in the kitchen reads every minute; pin 4 in the cellar
    # read once, at the start, and has failed since (its failures are the
    # third query's line); pin 9 in the hall read until its writer stopped
    # 20 minutes ago. Each query drops what is dead.
    block queries | sed 's/  *#.*//' >"$work/queries"
    [ "$(wc -l <"$work/queries")" = 3 ] || fail "the README shows $(wc -l <"$work/queries") queries, not 3"
    pi='job="node",instance="pi:9100"'
    make_test() {  # QUERY1 QUERY2 QUERY3
        cat <<TEST
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      - {series: 'dht11_reading_timestamp_seconds{$pi,pin="7",room="kitchen"}', values: '1000+60x70'}
      - {series: 'dht11_last_attempt_timestamp_seconds{$pi,pin="7",room="kitchen"}', values: '1000+60x70'}
      - {series: 'dht11_temperature_celsius{$pi,pin="7",room="kitchen"}', values: '21x70'}
      - {series: 'dht11_humidity_ratio{$pi,pin="7",room="kitchen"}', values: '0.45x70'}
      - {series: 'dht11_reading_attempts_total{$pi,pin="7",room="kitchen"}', values: '0+1x70'}
      - {series: 'dht11_reading_failures_total{$pi,pin="7",room="kitchen"}', values: '0x70'}
      - {series: 'dht11_reading_timestamp_seconds{$pi,pin="4",room="cellar"}', values: '1000x70'}
      - {series: 'dht11_last_attempt_timestamp_seconds{$pi,pin="4",room="cellar"}', values: '1000+60x70'}
      - {series: 'dht11_temperature_celsius{$pi,pin="4",room="cellar"}', values: '12x70'}
      - {series: 'dht11_humidity_ratio{$pi,pin="4",room="cellar"}', values: '0.8x70'}
      - {series: 'dht11_reading_attempts_total{$pi,pin="4",room="cellar"}', values: '0+1x70'}
      - {series: 'dht11_reading_failures_total{$pi,pin="4",room="cellar"}', values: '0+1x70'}
      - {series: 'dht11_reading_timestamp_seconds{$pi,pin="9",room="hall"}', values: '1000+60x40 3400x30'}
      - {series: 'dht11_last_attempt_timestamp_seconds{$pi,pin="9",room="hall"}', values: '1000+60x40 3400x30'}
      - {series: 'dht11_temperature_celsius{$pi,pin="9",room="hall"}', values: '18x70'}
      - {series: 'dht11_humidity_ratio{$pi,pin="9",room="hall"}', values: '0.6x70'}
      - {series: 'dht11_reading_attempts_total{$pi,pin="9",room="hall"}', values: '0+1x40 40x30'}
      - {series: 'dht11_reading_failures_total{$pi,pin="9",room="hall"}', values: '0+0x40 0x30'}
    promql_expr_test:
      - expr: '$1'
        eval_time: 60m
        exp_samples:
          - {labels: 'dht11_temperature_celsius{$pi,pin="7",room="kitchen"}', value: 21}
      - expr: '$2'
        eval_time: 60m
        exp_samples:
          - {labels: '{room="kitchen"}', value: 0.45}
      - expr: '$3'
        eval_time: 60m
        exp_samples:
          - {labels: '{$pi,pin="7",room="kitchen"}', value: 0}
          - {labels: '{$pi,pin="4",room="cellar"}', value: 1}
TEST
    }
    query() { sed -n "${1}p" "$work/queries"; }
    make_test "$(query 1)" "$(query 2)" "$(query 3)" >"$work/queries_test.yml"
    promtool test rules "$work/queries_test.yml" || fail "promtool test rules: the README's queries"
    # Each query without its freshness gate must fail.
    for n in 1 2 3; do
        ungated=$(query $n | sed 's/ and changes([^)]*) > 0//')
        [ "$ungated" != "$(query $n)" ] || { fail "query $n has no freshness gate to take away"; continue; }
        case $n in
            1) make_test "$ungated" "$(query 2)" "$(query 3)" ;;
            2) make_test "$(query 1)" "$ungated" "$(query 3)" ;;
            3) make_test "$(query 1)" "$(query 2)" "$ungated" ;;
        esac >"$work/ungated_test.yml"
        if promtool test rules "$work/ungated_test.yml" >/dev/null 2>&1; then
            fail "the queries' test passes on query $n without its freshness gate"
        else
            echo "fails, as it must, on query $n without its freshness gate"
        fi
    done
    ;;
*) echo "usage: rules_test.sh rules SOURCE_DIR DHT11_SIM | readme SOURCE_DIR" >&2; exit 2 ;;
esac
[ "$failures" = 0 ] && echo "$what: passed"
[ "$failures" = 0 ]
