# The fleet's text (bench/fleet_text.sh): cases that need no root nor fleet, under a second
# (every build with the checks' self-tests runs them): the rules and the
# route with their durations divided, and a copy that changes anything
# else refused; the README's delays read, and one written otherwise
# refused.
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

fleet() { bash "$DHT11_SOURCE_DIR/bench/fleet_text.sh" "$@"; }
rules=$DHT11_SOURCE_DIR/app/dht11.rules.yml
route() { sh "$DHT11_SOURCE_DIR/tests/block.sh" "$DHT11_SOURCE_DIR/README.md" 'alertmanager.yml: tests/fleet.sh' >"$BATS_TEST_TMPDIR/route.yml"; }

@test "the rules and the route divided by a factor differ in their durations alone" {
    route
    for case in "$rules 2" "$rules 5" "$rules 60" "$BATS_TEST_TMPDIR/route.yml 5" "$BATS_TEST_TMPDIR/route.yml 2"; do
        file=${case% *} factor=${case##* }
        fleet scale "$factor" "$file" >"$BATS_TEST_TMPDIR/copy"
        run fleet scaled "$factor" "$file" "$BATS_TEST_TMPDIR/copy"
        assert_success
        # Divided indeed: the copy is not the file.
        run cmp -s "$file" "$BATS_TEST_TMPDIR/copy"
        assert_failure
    done
    fleet scale 5 "$rules" >"$BATS_TEST_TMPDIR/copy"
    grep -qx '        for: 60s' "$BATS_TEST_TMPDIR/copy"
    grep -qF 'changes(dht11_last_attempt_timestamp_seconds[120s]) == 0' "$BATS_TEST_TMPDIR/copy"
    grep -qF ':count[720s])' "$BATS_TEST_TMPDIR/copy"
}

@test "a divided copy that changes anything else is refused" {
    fleet scale 5 "$rules" >"$BATS_TEST_TMPDIR/good"
    # Each: a sed edit of the good copy, and what the refusal says.
    while IFS='|' read -r edit said; do
        sed "$edit" "$BATS_TEST_TMPDIR/good" >"$BATS_TEST_TMPDIR/bad"
        run cmp -s "$BATS_TEST_TMPDIR/good" "$BATS_TEST_TMPDIR/bad"
        assert_failure  # the edit changed something
        run fleet scaled 5 "$rules" "$BATS_TEST_TMPDIR/bad"
        assert_failure
        assert_output --partial "$said"
    done <<'EOF'
/alert: DHT11ExporterDown/,/for:/s/up == 0/up == 1/|differs from
s/for: 60s/for: 61s/|not divided by 5
0,/for: 24s/s/for: 24s/for: 2m/|not divided by 5
s/\[120s\]/[24s]/|not divided by 5
s/offset 120s/offset 120/|differs from
/alert: DHT11NoTurn/i\      - alert: Extra|differs from
s/no reading for 5 minutes/no reading/|differs from
EOF
}

@test "the scale refuses a factor that leaves no whole millisecond" {
    run fleet scale 7 "$rules"
    assert_failure
    assert_output --partial 'divided by 7 is no whole millisecond'
}

@test "the README's delays read, each in seconds and divided" {
    run fleet delays "$DHT11_SOURCE_DIR/README.md" 5
    assert_success
    assert_line 'DHT11ExporterDown 250 50'
    assert_line 'DHT11ReadingStale 660 132'
    # One line an alert of the table, each with a delay.
    assert_equal "$(sh "$DHT11_SOURCE_DIR/tests/block.sh" "$DHT11_SOURCE_DIR/README.md" 'alerts: tests/alert_rules.bats' | tail -n +3 | wc -l)" \
        "$(awk '$2 > 0' <<<"$output" | wc -l)"
}

@test "a README delay written otherwise than N min N s is refused" {
    # Each would read as none, or as 4 min alone.
    for written in '4m10s' '4 min 10s' '250s'; do
        sed "s/| 4 min 10 s |/| $written |/" "$DHT11_SOURCE_DIR/README.md" >"$BATS_TEST_TMPDIR/README.md"
        run cmp -s "$DHT11_SOURCE_DIR/README.md" "$BATS_TEST_TMPDIR/README.md"
        assert_failure  # the edit changed the delay
        # shellcheck disable=SC2046 # one alert a word
        run fleet delays "$BATS_TEST_TMPDIR/README.md" 5 $(bash "$DHT11_SOURCE_DIR/tests/fleet.sh" faults)
        assert_failure
        assert_output --partial "the README states no delay for DHT11ExporterDown that reads as N min N s: "
        assert_output --partial "| $written |"
    done
}

@test "one reader of durations as Prometheus and systemd write them" {
    # DURATION|seconds (none: it reads as no duration)
    while IFS='|' read -r written seconds; do
        run fleet seconds "$written"
        if [ -n "$seconds" ]; then assert_success; assert_output "$seconds"
        else assert_failure; assert_output "fleet: '$written' reads as no duration"
        fi
    done <<'EOF'
1m30s|90
50s|50
1min|60
4min10s|250
2h|7200
1h30m|5400
500ms|0.5
1d|86400
1w|604800
1m30|
4 min|
min|
|
EOF
    # The rules' tests read theirs with it.
    run bash -c '. "$1/tests/alert_rules.bash" && seconds 1m30s' _ "$DHT11_SOURCE_DIR"
    assert_output 90
}

@test "a fault's deadline adds group_wait divided by the factor, as every window" {
    # FROM DELAY GROUP_WAIT FACTOR|deadline: DELAY already divided
    while IFS='|' read -r asked deadline; do
        # shellcheck disable=SC2086 # the four words
        run fleet deadline $asked
        assert_output "$deadline"
    done <<'EOF'
1000 50 30 5|1056.000
1000 250 30 1|1280.000
1000.5 122 30 5|1128.500
EOF
}
