#!/bin/sh
# The shipped alert rules and the README's Prometheus set-up, with promtool.
#   rules_test.sh rules RULES TEST    promtool check rules; TEST passes on
#                                     RULES and fails on each broken copy
#   rules_test.sh readme README RULES the README's prometheus.yml passes
#                                     promtool check config, its rule_files
#                                     pointed at RULES (fails pointed
#                                     nowhere); its graph queries give what
#                                     it says on two sensors, one fresh and
#                                     one failing (the first fails ungated)
# Skipped (77) without promtool (Debian's prometheus package).
set -u
command -v promtool >/dev/null || { echo "not installed: promtool (package prometheus): skipped"; exit 77; }
what=$1 work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

case $what in
rules)
    rules=$2 test=$3
    promtool check rules "$rules" || fail "promtool check rules $rules"
    cp "$test" "$work/rules_test.yml"
    cp "$rules" "$work/dht11.rules.yml"
    promtool test rules "$work/rules_test.yml" || fail "promtool test rules: the shipped rules"
    # Each broken rule below must make the test fail: WHAT|sed script.
    while IFS='|' read -r broken script; do
        sed "$script" "$rules" >"$work/dht11.rules.yml"
        ! cmp -s "$rules" "$work/dht11.rules.yml" || { fail "$broken: the sed script changed nothing"; continue; }
        if promtool test rules "$work/rules_test.yml" >"$work/said" 2>&1; then
            fail "promtool test rules passes on $broken"
        else
            echo "fails, as it must, on $broken"
        fi
    done <<'BROKEN'
stale judged by the Pi's clock|s/expr: changes(.*/expr: time() - dht11_last_attempt_timestamp_seconds > 600/
stale on a series just appeared|/changes(/s/ and dht11_last_attempt_timestamp_seconds offset 10m//
stale on a series no longer served|/^ *expr: changes(/s/ and dht11_last_attempt_timestamp_seconds$//
stale on a failing sensor (the reading's time)|/^ *expr: changes(/s/dht11_last_attempt_timestamp_seconds/dht11_reading_timestamp_seconds/g
failing on a stopped writer|/success == 0 and/s/ unless changes(.*//
failing on a pin that never read|/success == 0 and/s/ and dht11_reading_timestamp_seconds//
never read on a sensor that has|s/ unless dht11_reading_timestamp_seconds//
never read on a stopped writer|/success == 0 unless/s/ unless changes(.*//
an exporter down unnoticed|s/up{job="dht11"} == 0/absent(up{job="dht11"})/
BROKEN
    ;;
readme)
    readme=$2 rules=$(realpath "$3")
    # A block of the README: the lines after its marker, within the fence.
    block() {
        awk -v marker="<!-- $1: tests/rules_test.sh -->" '$0 == marker { at = 1; next }
            at == 1 { at = 2; next } at == 2 && /^```$/ { exit } at == 2' "$readme"
    }
    block prometheus.yml >"$work/block.yml"
    grep -q '/usr/share/dht11/dht11.rules.yml' "$work/block.yml" || fail "the README's prometheus.yml names no /usr/share/dht11/dht11.rules.yml"
    sed "s|/usr/share/dht11/dht11.rules.yml|$rules|" "$work/block.yml" >"$work/prometheus.yml"
    promtool check config "$work/prometheus.yml" || fail "promtool check config: the README's prometheus.yml"
    sed "s|/usr/share/dht11/dht11.rules.yml|$work/none.yml|" "$work/block.yml" >"$work/nowhere.yml"
    if promtool check config "$work/nowhere.yml" >/dev/null 2>&1; then
        fail "promtool check config passes with rules that are not there"
    fi

    # The queries, in the README's order, and what each must give after an
    # hour: pin 7 in the kitchen reads every minute; pin 4 in the cellar
    # read once, at the start, and has failed since.
    block queries | sed 's/  *#.*//' >"$work/queries"
    [ "$(wc -l <"$work/queries")" = 3 ] || fail "the README shows $(wc -l <"$work/queries") queries, not 3"
    query() { sed -n "${1}p" "$work/queries"; }
    pi='job="dht11",instance="pi:9100"'
    make_test() {  # FIRST_QUERY
        cat <<TEST
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      - {series: 'dht11_reading_timestamp_seconds{$pi,pin="7",room="kitchen"}', values: '1000+60x70'}
      - {series: 'dht11_temperature_celsius{$pi,pin="7",room="kitchen"}', values: '21x70'}
      - {series: 'dht11_humidity_ratio{$pi,pin="7",room="kitchen"}', values: '0.45x70'}
      - {series: 'dht11_reading_attempts_total{$pi,pin="7",room="kitchen"}', values: '0+1x70'}
      - {series: 'dht11_reading_failures_total{$pi,pin="7",room="kitchen"}', values: '0x70'}
      - {series: 'dht11_reading_timestamp_seconds{$pi,pin="4",room="cellar"}', values: '1000x70'}
      - {series: 'dht11_temperature_celsius{$pi,pin="4",room="cellar"}', values: '12x70'}
      - {series: 'dht11_humidity_ratio{$pi,pin="4",room="cellar"}', values: '0.8x70'}
      - {series: 'dht11_reading_attempts_total{$pi,pin="4",room="cellar"}', values: '0+1x70'}
      - {series: 'dht11_reading_failures_total{$pi,pin="4",room="cellar"}', values: '0+1x70'}
    promql_expr_test:
      - expr: '$1'
        eval_time: 60m
        exp_samples:
          - {labels: 'dht11_temperature_celsius{$pi,pin="7",room="kitchen"}', value: 21}
      - expr: '$(query 2)'
        eval_time: 60m
        exp_samples:
          - {labels: '{room="kitchen"}', value: 0.45}
          - {labels: '{room="cellar"}', value: 0.8}
      - expr: '$(query 3)'
        eval_time: 60m
        exp_samples:
          - {labels: '{$pi,pin="7",room="kitchen"}', value: 0}
          - {labels: '{$pi,pin="4",room="cellar"}', value: 1}
TEST
    }
    make_test "$(query 1)" >"$work/queries_test.yml"
    promtool test rules "$work/queries_test.yml" || fail "promtool test rules: the README's queries"
    make_test dht11_temperature_celsius >"$work/ungated_test.yml"
    if promtool test rules "$work/ungated_test.yml" >/dev/null 2>&1; then
        fail "the queries' test passes on a graph query without its freshness gate"
    fi
    ;;
*) echo "usage: rules_test.sh rules|readme ..." >&2; exit 2 ;;
esac
[ "$failures" = 0 ] && echo "$what: passed"
[ "$failures" = 0 ]
