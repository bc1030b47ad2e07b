# Helpers of tests/alert_rules.bats (bash, loaded by bats): the README's
# blocks, the alerts' delays, the scenarios as promtool test files.
# Each case sets top (the source tree), work (its folder), readme, rules.
# shellcheck disable=SC2154
# A flaw found, counted in failures (each case that may find one ends on
# its count), said on stderr so that it never lands in a file a loop
# writes. Not named fail: bats-assert's assertions report through
# bats-support's fail, which must stay theirs.
failures=0
flaw() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A block of the README, a fenced one or a table, by its marker.
block() { sh "$top/tests/block.sh" "${2:-$readme}" "$1: tests/alert_rules.bats"; }  # MARKER [README]
# The fleet's text (bench/fleet_text.sh): seconds, the one reader of a
# duration as Prometheus or systemd write it (1m30s, 50s, 1min), and the
# README's stated delays.
# shellcheck source=bench/fleet_text.sh
. "$(dirname "${BASH_SOURCE[0]}")/../bench/fleet_text.sh"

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
    setting() { v=$(printf '%s\n' "$config" | awk -v k="$1:" '$1 == k { print $2; exit }'); seconds "${v:-$2}"; }
    scrape=$(setting scrape_interval 1m) timeout=$(setting scrape_timeout 10s) evaluation=$(setting evaluation_interval 1m)
    period=$(sh "$top/tests/timer_period.sh" "$top/app/dht11-textfile@.timer" | sed -n 1p)
    accuracy=$(seconds "$(sed -n 's/^AccuracySec=//p' "$top/app/dht11-textfile@.timer" | grep . || echo 1min)")
    run=$(seconds "$(sed -n 's/^TimeoutStartSec=//p' "$top/app/dht11-textfile@.service")")
    if [ -z "$period" ] || [ -z "$accuracy" ] || [ -z "$run" ]; then
        flaw "no timer period, accuracy or start timeout"
        return 1
    fi
    awk '/^ *- alert: / { a = $3 } /^ *for: / && a != "" { print a, $2; a = "" }
        /^ *- alert: DHT11ReadingStale/ { stale = 1 } stale && /changes\(/ {
            w = $0; sub(/^[^[]*\[/, "", w); sub(/\].*/, "", w); print "DHT11ReadingStale", w; stale = 0 }' "$rules" |
        while read -r alert wait; do echo "$alert $(seconds "$wait")"; done >"$work/waits"
    # A delay that does not read as N min N s is none.
    stated_delays "${1:-$readme}" 1 | awk '$2 > 0 { print $1, $2 }' >"$work/stated"
    sed -n 's/^ *- alert: //p' "$rules" >"$work/alerts"
    while read -r alert; do
        path=$(printf '%s\n' "$paths" | awk -v a="$alert" '$1 == a { print $2 }')
        wait=$(awk -v a="$alert" '$1 == a { print $2 }' "$work/waits")
        stated=$(awk -v a="$alert" '$1 == a { print $2 }' "$work/stated")
        [ -n "$path" ] || { flaw "$alert: no path worked out for its delay"; continue; }
        [ -n "$stated" ] || { flaw "$alert: no delay stated in the README's alerts table"; continue; }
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
    [ ! -s "$work/unknown" ] || flaw "the README states a delay for no such alert: $(cat "$work/unknown")"
}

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

# The scenarios' template, the writer's series in it (tests/rules_series.sh):
# the one the build made for all cases ($DHT11_TEST_RULES_SERIES, a CTest
# fixture), or made here for a case run alone.
series() {
    if [ -n "${DHT11_TEST_RULES_SERIES:-}" ] && [ -s "$DHT11_TEST_RULES_SERIES" ]; then
        cp "$DHT11_TEST_RULES_SERIES" "$work/template.yml"
    else
        sh "$top/tests/rules_series.sh" "$top/app/dht11-textfile" "$DHT11_SIM" "$top/tests/rules_test.yml" >"$work/template.yml"
    fi
}

# The README's three queries' test (QUERY1 QUERY2 QUERY3), after an hour:
# pin 7 in the kitchen reads every minute; pin 4 in the cellar read once,
# at the start, and has failed since (its failures are the third query's
# line); pin 9 in the hall read until its writer stopped 20 minutes ago.
# Each query drops what is dead.
queries_test() {
    pi='job="node",instance="pi:9100"'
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

# What the scenarios (SCENARIOS, tests/rules_test.yml or a planted copy)
# leave unchecked, a line each: a time a scenario checks without checking
# every alert of the rules then (so that no check of one goes unnoticed),
# an alert with no fault: line, an evaluation interval not the README's.
# After delays (the rules' alerts, the config's evaluation).
unchecked() {  # SCENARIOS
    interval=$(sed -n 's/^evaluation_interval: //p' "$1")
    [ "$(seconds "${interval:-none}" 2>/dev/null)" = "$evaluation" ] ||
        echo "evaluation_interval '$interval', not the README's $evaluation s"
    awk -v alerts="$(tr '\n' ' ' <"$work/alerts")" '
        BEGIN { n = split(alerts, alert, " ") }
        function group_done(  t, i) {
            for (t in checked) for (i = 1; i <= n; i++)
                if (!((t, alert[i]) in seen)) printf "%s: %s not checked at %s\n", group, alert[i], t
            delete checked; delete seen }
        /^  - name: / { group_done(); group = substr($0, 11) }
        /^    fault: / { fault[$2] = 1 }
        /^      - \{?eval_time: / { t = $0; sub(/.*eval_time: /, "", t); sub(/[,} ].*/, "", t) }
        /^      - \{eval_time: .*alertname: / || /^        alertname: / {
            a = $0; sub(/.*alertname: /, "", a); sub(/[,} ].*/, "", a); checked[t] = 1; seen[t, a] = 1 }
        END { group_done(); for (i = 1; i <= n; i++) if (!(alert[i] in fault)) printf "%s: no fault: line\n", alert[i] }' "$1"
}

# Each line of SCENARIOS that checks (no comment, blank line or timeline)
# as N M: its line number there and in TEMPLATE (the scenarios' template
# made of it); a fault: line, consumed into a check, as N - ALERT.
check_lines() {  # SCENARIOS TEMPLATE
    awk 'FILENAME == ARGV[1] { template[++m] = $0; next }
        { n++ }
        timeline && /^      - \x27/ { next }
        { timeline = 0 }
        /^    timeline:/ { timeline = 1; next }
        /^ *(#|$)/ { next }
        /^    fault: / { print n, "-", $2; next }
        { while (++p <= m && template[p] != $0) ; if (p > m) { print n, "?"; exit } print n, p }' "$2" "$1"
}
