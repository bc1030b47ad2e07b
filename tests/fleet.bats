# tests/fleet.sh's own checks: the rules and the route with their
# durations divided, and a copy that changes anything else refused; what a
# run makes gone however it ends. The cases that run a fleet need root and
# the fleet's root (DHT11_FLEET_ROOT, made by fleet.sh root).
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

fleet() { bash "$DHT11_SOURCE_DIR/tests/fleet.sh" "$@"; }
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

# A run of the fleet in the background, its output in $log, id $id.
start_fleet() {  # [planted WHAT]
    [ "$(id -u)" -eq 0 ] || skip "needs root (containers, namespaces)"
    [ -n "${DHT11_FLEET_ROOT:-}" ] || skip "no fleet root (DHT11_FLEET_ROOT, made by fleet.sh root)"
    id=bats$$ log=$BATS_TEST_TMPDIR/fleet.log
    # In the background SIGINT is ignored, and an ignored signal cannot be
    # trapped: restored, as a terminal's Ctrl-C finds it.
    DHT11_FLEET_ID=$id env --default-signal=INT bash "$DHT11_SOURCE_DIR/tests/fleet.sh" run "$DHT11_FLEET_ROOT" "$DHT11_SOURCE_DIR/README.md" 11 5 "$BATS_TEST_TMPDIR/figures" "$@" \
        >"$log" 2>&1 &
    pid=$!
}
until_said() {  # TEXT SECONDS
    local end=$((SECONDS + $2))
    until grep -qF -- "$1" "$log"; do
        kill -0 "$pid" 2>/dev/null || { cat "$log"; return 1; }
        [ "$SECONDS" -lt "$end" ] || { cat "$log"; return 1; }
        sleep 0.2
    done
}
ended() {  # SECONDS
    local end=$((SECONDS + $1))
    while kill -0 "$pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}
teardown() {
    # Whatever a failed case left, taken away, so that no case leaves it.
    [ -z "${id:-}" ] || fleet clean "$id" >/dev/null 2>&1 || true
}

@test "a run interrupted, terminated or failing leaves nothing" {
    for how in INT TERM fail; do
        if [ "$how" = fail ]; then
            start_fleet planted writer  # fails at once: no reading served
            ended 300
            run cat "$log"
            assert_output --partial 'planted: with writer the fleet fails (readme)'
        else
            start_fleet
            until_said 'Pis booted' 300
            kill -s "$how" "$pid"
            ended 300
            run cat "$log"
            assert_output --partial 'fleet: interrupted'
        fi
        run fleet left "$id"
        assert_success
        assert_output ''
    done
}

@test "a run planted to take nothing away leaves its things, and clean takes them" {
    start_fleet planted teardown
    until_said 'planted: waiting to be interrupted' 300
    kill -s INT "$pid"
    ended 300
    run fleet left "$id"
    assert_output --partial "network namespace: dhtf$id-lab"
    assert_output --partial "control group:"
    assert_output --partial "processes:"
    fleet clean "$id"
    run fleet left "$id"
    assert_output ''
}

@test "a README delay that does not read as minutes and seconds is refused" {
    [ "$(id -u)" -eq 0 ] || skip "needs root (containers, namespaces)"
    [ -n "${DHT11_FLEET_ROOT:-}" ] || skip "no fleet root (DHT11_FLEET_ROOT, made by fleet.sh root)"
    sed 's/| 4 min 10 s |/| 4m10s |/' "$DHT11_SOURCE_DIR/README.md" >"$BATS_TEST_TMPDIR/README.md"
    run cmp -s "$DHT11_SOURCE_DIR/README.md" "$BATS_TEST_TMPDIR/README.md"
    assert_failure
    id=bats$$
    DHT11_FLEET_ID=$id run fleet run "$DHT11_FLEET_ROOT" "$BATS_TEST_TMPDIR/README.md" 11 5 "$BATS_TEST_TMPDIR/figures"
    assert_failure
    assert_output --partial 'the README states no delay for DHT11ExporterDown that reads as N min N s'
    run fleet left "$id"
    assert_output ''
}
