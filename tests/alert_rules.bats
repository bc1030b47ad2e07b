#!/usr/bin/env bats
# The shipped alert rules and the README's Prometheus set-up, with promtool
# (Debian's prometheus package). The scenarios of tests/rules_test.yml take
# their series from the real writer on the simulated board
# (tests/rules_series.sh, run once for the cases that need it: CTest's
# fixture alert_rules_series_from_the_writer). Settings: DHT11_SOURCE_DIR,
# DHT11_SIM (the board's dht11), DHT11_TEST_RULES_SERIES (the fixture's
# file, if any), DHT11_TEST_RULES (the rules, app/dht11.rules.yml unless
# set: a planted copy, to see a case fail on it).
# shellcheck disable=SC2154 # failures, counted by flaw in alert_rules.bash
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load
load alert_rules

setup() {
    command -v promtool >/dev/null || skip "not installed: promtool (package prometheus)"
    top=$(cd "$DHT11_SOURCE_DIR" && pwd) work=$BATS_TEST_TMPDIR
    readme=$top/README.md rules=${DHT11_TEST_RULES:-$top/app/dht11.rules.yml}
    cp "$rules" "$work/dht11.rules.yml"
}

@test "the rules pass promtool check" {
    run promtool check rules "$rules"
    assert_success
}

# ctest: FIXTURES_REQUIRED alert_rules_series
@test "each alert fires in its own scenarios only under job node and job dht11" {
    delays
    series
    run scenarios "$work/template.yml"
    assert_success
    [ "$failures" = 0 ]
}

# ctest: FIXTURES_REQUIRED alert_rules_series
@test "each planted fault fails the case that must catch it" {
    # CASE|sed script on the rules|what its failure says: the case run
    # alone on the planted copy. Plain tests, not bats-assert's: a helper
    # that hid their fail would hide these too.
    while IFS='|' read -r case script says; do
        sed "$script" "$rules" >"$work/planted.yml"
        ! cmp -s "$rules" "$work/planted.yml" || { flaw "$case: the sed script changed nothing"; continue; }
        if env TMPDIR="$work" DHT11_TEST_RULES="$work/planted.yml" \
            bats --filter "^$case\$" "$top/tests/alert_rules.bats" >"$work/said" 2>&1 </dev/null; then
            flaw "'$case' passes on the planted rules"
        elif ! grep -qxF "not ok 1 $case" "$work/said" || ! grep -qF -- "$says" "$work/said"; then
            flaw "'$case' fails on the planted rules, but not saying '$says': $(cat "$work/said")"
        else
            echo "fails, as it must, on the planted rules: $case"
        fi
    done <<'PLANTED'
the rules pass promtool check|s/^\( *expr: up == 0\) and/\1 and and/|could not parse expression
the README scrape config passes promtool check config|s/^\( *expr: up == 0\) and/\1 and and/|could not parse expression
each alert fires in its own scenarios only under job node and job dht11|/alert: DHT11SensorFailing/,/for:/s/for: 5m/for: 1m/|alertname: DHT11SensorFailing, time:
the README stated delays are no shorter than the worst case|/alert: DHT11SensorFailing/,/for:/s/for: 5m/for: 6m/|DHT11SensorFailing states
the README stated delays are no shorter than the worst case|s/alert: DHT11NoTurn$/alert: DHT11NoTurnRenamed/|FAIL: DHT11NoTurnRenamed: no path worked out for its delay
PLANTED
    [ "$failures" = 0 ]
}

# ctest: FIXTURES_REQUIRED alert_rules_series
@test "each broken rule fails the scenarios" {
    delays
    series
    # WHAT|sed script on the rules.
    while IFS='|' read -r broken script; do
        sed "$script" "$rules" >"$work/dht11.rules.yml"
        ! cmp -s "$rules" "$work/dht11.rules.yml" || { flaw "$broken: the sed script changed nothing"; continue; }
        # Broken, not unreadable: a copy promtool refuses fails for no rule.
        promtool check rules "$work/dht11.rules.yml" >/dev/null 2>&1 || { flaw "$broken: the broken rules do not parse"; continue; }
        if scenarios "$work/template.yml" >"$work/said" 2>&1; then
            flaw "promtool test rules passes on $broken"
        else
            echo "fails, as it must, on $broken"
        fi
    done <<'BROKEN'
stale judged by the Pi's clock|s/^\( *\)changes(dht11.*/\1time() - dht11_last_attempt_timestamp_seconds > 600/
stale on a series just appeared|s/ and dht11_last_attempt_timestamp_seconds offset 10m//
stale on a series no longer served|/^ *changes(dht11/s/ and dht11_last_attempt_timestamp_seconds$//
stale on a failing sensor (the reading's time)|/^ *changes(dht11/s/dht11_last_attempt_timestamp_seconds/dht11_reading_timestamp_seconds/g
failing on a stopped writer|/alert: DHT11SensorFailing/,/for:/s/and pin:dht11_last_attempt_timestamp_seconds:changing)/)/
failing on a pin that never read|/unless_busy\[10m\]) == 0 and/s/ and dht11_reading_timestamp_seconds//
failing forgotten at each busy attempt|s/last_over_time(pin:dht11_last_attempt_success:unless_busy\[10m\]) == 0 and/pin:dht11_last_attempt_success:unless_busy == 0 and/
never read on a sensor that has|s/ unless dht11_reading_timestamp_seconds//
never read on a stopped writer|/alert: DHT11NeverRead/,/for:/s/and pin:dht11_last_attempt_timestamp_seconds:changing)/)/
busy taken for the sensor's failure|s/expr: dht11_last_attempt_success unless ignoring (reason) .*/expr: dht11_last_attempt_success/
an exporter down unnoticed|s/expr: up == 0 and/expr: absent(up) and/
an exporter down noticed under job dht11 only|s/expr: up == 0 and/expr: up{job="dht11"} == 0 and/
an exporter down that never served dht11 series|s/expr: up == 0 and on .*/expr: up == 0/
an exporter down kept after its files went|/or 0 \* group by/d
an exporter down forgotten while still down|/or (last_over_time(instance:/d
no turn on any failure|s/dht11_last_attempt_failure_reason{reason="busy"}) == 1/dht11_last_attempt_failure_reason) == 1/
no turn on a stopped writer|/alert: DHT11NoTurn/,/for:/s/and pin:dht11_last_attempt_timestamp_seconds:changing)/)/
attempts going on for a pin no longer served|s/ > 0 and dht11_last_attempt_timestamp_seconds$/ > 0/
attempts after a silence longer than the window taken for stopped|s/^\( *\)or dht11_last_attempt_timestamp_seconds != .*/\1)/
the time stamp before a silence forgotten in it|s/ or (pin:dht11_last_attempt_timestamp_seconds:before and on .*//
failing not kept through its exporter's silence|/ALERTS{alertname="DHT11SensorFailing"/d
never read not kept through its exporter's silence|/ALERTS{alertname="DHT11NeverRead"/d
no turn not kept through its exporter's silence|/ALERTS{alertname="DHT11NoTurn"/d
a pending alert kept through its exporter's silence|s/,alertstate="firing"//
stale not kept through its exporter's silence|/ALERTS{alertname="DHT11ReadingStale".*up == 0)$/d
stale not kept after a silence longer than the window|s/^\( *\)and dht11_last_attempt_timestamp_seconds unless .*/\1and on (job, instance) up == 0)/
an alert kept on a pin whose files went|/ALERTS{/s/ and on (job, instance) up == 0)$/)/
failing after 1 minute in place of 5|/alert: DHT11SensorFailing/,/for:/s/for: 5m/for: 1m/
failing's 10-minute window cut to 5|/alert: DHT11SensorFailing/,/for:/s/unless_busy\[10m\]/unless_busy[5m]/
never read's 10-minute window cut to 5|/alert: DHT11NeverRead/,/for:/s/unless_busy\[10m\]/unless_busy[5m]/
busy counted as a failure by the alerts|s/pin:dht11_last_attempt_success:unless_busy\[10m\]/dht11_last_attempt_success[10m]/g
stale on a 5-minute window|/^ *changes(dht11/s/\[10m\]/[5m]/
stale on a series served for 5 minutes|s/ offset 10m/ offset 5m/
an exporter down noticed under job node only|s/expr: up == 0 and/expr: up{job="node"} == 0 and/
an exporter down with no pin of it served|s/:count > 0$/:count >= 0/
no turn on a hung run|/alert: DHT11NoTurn/,/for:/s/{reason="busy"}/{reason=~"busy|hung"}/
no turn after 2 minutes|/alert: DHT11NoTurn/,/for:/s/for: 5m/for: 2m/
an exporter down summed up by its job|/alert: DHT11ExporterDown/,/summary/s/{{ \$labels.instance }}/{{ $labels.job }}/
failing summed up by the job, not the pin|/alert: DHT11SensorFailing/,/summary/s/pin {{ \$labels.pin }}/pin {{ $labels.job }}/
stale summed up by the job, not the pin|/alert: DHT11ReadingStale/,/summary/s/pin {{ \$labels.pin }}/pin {{ $labels.job }}/
never read summed up by the job, not the pin|/alert: DHT11NeverRead/,/summary/s/pin {{ \$labels.pin }}/pin {{ $labels.job }}/
no turn summed up by the job, not the pin|/alert: DHT11NoTurn/,/summary/s/pin {{ \$labels.pin }}/pin {{ $labels.job }}/
BROKEN
    [ "$failures" = 0 ]
}

# ctest: FIXTURES_REQUIRED alert_rules_series
@test "each stated delay a minute shorter fails its scenario" {
    delays
    series
    while read -r planted; do
        awk -v a="$planted" '$1 == a { $4 -= 60 } { print }' "$work/delays" >"$work/shorter"
        if scenarios "$work/template.yml" "$work/shorter" >"$work/said" 2>&1; then
            flaw "promtool test rules passes on $planted stated a minute shorter: no scenario holds its delay"
        else
            echo "fails, as it must, on $planted stated a minute shorter"
        fi
    done <"$work/alerts"
    [ "$failures" = 0 ]
}

# ctest: FIXTURES_REQUIRED alert_rules_series
@test "each line of the scenarios deleted fails them" {
    delays
    series
    run unchecked "$top/tests/rules_test.yml"
    assert_output ''
    # Each line that checks deleted in turn: the scenarios left must be
    # unchecked somewhere, or fail promtool on the shipped rules. A fault:
    # line beside another of its alert's is left out: the other holds the
    # same stated delay. Timelines are left out: their lines are for the
    # broken rules' table, not checked line by line here.
    check_lines "$top/tests/rules_test.yml" "$work/template.yml" >"$work/lines"
    [ "$(wc -l <"$work/lines")" -gt 100 ] || flaw "only $(wc -l <"$work/lines") lines found that check"
    while read -r n m alert; do
        said="line $n deleted, '$(sed -n "${n}p" "$top/tests/rules_test.yml")'"
        [ "$m" != '?' ] || { flaw "$said: not in the template"; break; }
        sed "${n}d" "$top/tests/rules_test.yml" >"$work/deleted.yml"
        [ -z "$(unchecked "$work/deleted.yml")" ] || continue
        if [ "$m" = - ]; then
            grep -q "^    fault: $alert " "$work/deleted.yml" || flaw "$said: nothing fails"
            continue
        fi
        # Under one job: a line deleted is deleted under both.
        sed "${m}d" "$work/template.yml" >"$work/deleted-template.yml"
        for_jobs "$work/deleted-template.yml" "$work/delays" "$work/deleted"
        if promtool test rules "$work/deleted-node.yml" >/dev/null 2>&1; then
            flaw "$said: promtool test rules passes"
        fi
    done <"$work/lines"
    # Planted: a check deleted, a time left with one alert unchecked.
    sed '/eval_time: 1m, alertname: DHT11NoTurn/d' "$top/tests/rules_test.yml" >"$work/deleted.yml"
    run unchecked "$work/deleted.yml"
    assert_output "healthy, whatever the Pi's clock says: DHT11NoTurn not checked at 1m"
    [ "$failures" = 0 ]
}

@test "a metric renamed in the writer fails the scenarios" {
    delays
    # A copy of the writer with METRIC renamed, run through one SCENARIO
    # that needs it: METRIC|SCENARIO.
    mkdir "$work/renamed"
    cp "$top/app/read_dht11.sh" "$work/renamed/"
    while IFS='|' read -r metric scenario; do
        sed "s/$metric/${metric}_renamed/g" "$top/app/dht11-textfile" >"$work/renamed/dht11-textfile"
        ! cmp -s "$top/app/dht11-textfile" "$work/renamed/dht11-textfile" || { flaw "$metric: not in the writer"; continue; }
        chmod +x "$work/renamed/dht11-textfile"
        if ! sh "$top/tests/rules_series.sh" "$work/renamed/dht11-textfile" "$DHT11_SIM" "$top/tests/rules_test.yml" "$scenario" >"$work/renamed.yml"; then
            flaw "$metric renamed: no series for '$scenario'"
        elif ! grep -q "${metric}_renamed{" "$work/renamed.yml"; then
            flaw "$metric renamed: the writer's copy does not write it"
        elif scenarios "$work/renamed.yml" >"$work/said" 2>&1; then
            flaw "promtool test rules passes on a writer with $metric renamed"
        else
            echo "fails, as it must, on a writer with $metric renamed"
        fi
    done <<'RENAMED'
dht11_last_attempt_success|a writer that failed at minute 5 and stopped after it, failing then stopped
dht11_last_attempt_timestamp_seconds|a writer that failed at minute 5 and stopped after it, failing then stopped
dht11_reading_timestamp_seconds|a writer that failed at minute 5 and stopped after it, failing then stopped
dht11_last_attempt_failure_reason|pins that found the lock held
RENAMED
    [ "$failures" = 0 ]
}

@test "the README scrape config passes promtool check config" {
    block prometheus.yml >"$work/block.yml"
    run grep -c '/usr/share/dht11/dht11.rules.yml' "$work/block.yml"
    assert_output 1
    sed "s|/usr/share/dht11/dht11.rules.yml|$rules|" "$work/block.yml" >"$work/prometheus.yml"
    run promtool check config "$work/prometheus.yml"
    assert_success
    # Pointed at rules that are not there, it must fail.
    sed "s|/usr/share/dht11/dht11.rules.yml|$work/none.yml|" "$work/block.yml" >"$work/nowhere.yml"
    run promtool check config "$work/nowhere.yml"
    assert_failure
}

@test "the README stated delays are no shorter than the worst case" {
    short() { awk '$4 < $2 { printf "%s states %d s, the worst case is %d s\n", $1, $4, $2 }' "$work/delays"; }
    delays
    run short
    assert_output ''
    [ "$failures" = 0 ]
    # Each stated 10 s below its worst case must fail.
    cp "$work/delays" "$work/shipped"
    while read -r planted worst_case _; do
        below=$((worst_case - 10))
        awk -v a="$planted" -v d="$((below / 60)) min $((below % 60)) s" -F '|' 'BEGIN { OFS = "|" }
            $2 ~ "`" a "`" { $4 = " " d " " } { print }' "$readme" >"$work/README.md"
        delays "$work/README.md"
        if [ -z "$(short)" ]; then
            flaw "a README stating $planted's delay 10 s below the worst case passes"
        else
            echo "fails, as it must, on $planted stated 10 s below the worst case"
        fi
    done <"$work/shipped"
    [ "$failures" = 0 ]
}

@test "each README graph query draws no line for a dead sensor" {
    block queries | sed 's/  *#.*//' >"$work/queries"
    run wc -l <"$work/queries"
    assert_output 3
    query() { sed -n "${1}p" "$work/queries"; }
    queries_test "$(query 1)" "$(query 2)" "$(query 3)" >"$work/queries_test.yml"
    run promtool test rules "$work/queries_test.yml"
    assert_success
    # Each query without its freshness gate must fail.
    for n in 1 2 3; do
        ungated=$(query $n | sed 's/ and changes([^)]*) > 0//')
        [ "$ungated" != "$(query $n)" ] || { flaw "query $n has no freshness gate to take away"; continue; }
        case $n in
            1) queries_test "$ungated" "$(query 2)" "$(query 3)" ;;
            2) queries_test "$(query 1)" "$ungated" "$(query 3)" ;;
            3) queries_test "$(query 1)" "$(query 2)" "$ungated" ;;
        esac >"$work/ungated_test.yml"
        if promtool test rules "$work/ungated_test.yml" >/dev/null 2>&1; then
            flaw "the queries' test passes on query $n without its freshness gate"
        else
            echo "fails, as it must, on query $n without its freshness gate"
        fi
    done
    [ "$failures" = 0 ]
}
