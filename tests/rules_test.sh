#!/bin/sh
# The shipped alert rules and the README's Prometheus set-up, with promtool.
#   rules_test.sh rules RULES TEST    promtool check rules; TEST passes on
#                                     RULES and fails on each broken copy
#   rules_test.sh config README RULES the README's prometheus.yml passes
#                                     promtool check config, its rule_files
#                                     pointed at RULES; fails pointed nowhere
# Skipped (77) without promtool (Debian's prometheus package).
set -u
command -v promtool >/dev/null || { echo "no promtool: skipped"; exit 77; }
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
stale judged by the Pi's clock|s/expr: changes(.*/expr: time() - dht11_reading_timestamp_seconds > 600/
stale on a series just appeared|/changes(/s/ and dht11_reading_timestamp_seconds offset 10m//
stale on a series no longer served|/changes(/s/ and dht11_reading_timestamp_seconds$//
failing on a pin that never read|/success == 0 and/s/ and dht11_reading_timestamp_seconds//
never read on a sensor that has|s/ unless dht11_reading_timestamp_seconds//
an exporter down unnoticed|s/up{job="dht11"} == 0/absent(up{job="dht11"})/
BROKEN
    ;;
config)
    readme=$2 rules=$3
    # The README's block after the marker, its rules' path made the tree's.
    sed -n '/<!-- prometheus.yml: tests\/rules_test.sh -->/,/^```$/p' "$readme" | sed '1,2d;$d' >"$work/block.yml"
    grep -q '/usr/share/dht11/dht11.rules.yml' "$work/block.yml" || fail "the README's prometheus.yml names no /usr/share/dht11/dht11.rules.yml"
    sed "s|/usr/share/dht11/dht11.rules.yml|$rules|" "$work/block.yml" >"$work/prometheus.yml"
    promtool check config "$work/prometheus.yml" || fail "promtool check config: the README's prometheus.yml"
    sed "s|/usr/share/dht11/dht11.rules.yml|$work/none.yml|" "$work/block.yml" >"$work/nowhere.yml"
    if promtool check config "$work/nowhere.yml" >/dev/null 2>&1; then
        fail "promtool check config passes with rules that are not there"
    fi
    ;;
*) echo "usage: rules_test.sh rules|config ..." >&2; exit 2 ;;
esac
[ "$failures" = 0 ] && echo "$what: passed"
[ "$failures" = 0 ]
