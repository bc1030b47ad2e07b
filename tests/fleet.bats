# tests/fleet.sh's runs of a fleet: what a run makes gone however it
# ends (tests/fleet_lab.sh left ID); a README delay it cannot read, and
# more Pis than the machine holds, refused before the lab. They need the
# root user and the fleet's root file system (DHT11_FLEET_ROOTFS, made by
# fleet_lab.sh rootfs); the cases that need neither are
# tests/fleet_durations.bats and tests/fleet_lab.bats.
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

fleet() { bash "$DHT11_SOURCE_DIR/tests/fleet.sh" "$@"; }
lab() { bash "$DHT11_SOURCE_DIR/tests/fleet_lab.sh" "$@"; }

# A run of the fleet in the background, its output in $log, id $id.
start_fleet() {  # [planted WHAT]
    [ "$(id -u)" -eq 0 ] || skip "needs the root user (containers, namespaces)"
    [ -n "${DHT11_FLEET_ROOTFS:-}" ] || skip "no fleet root file system (DHT11_FLEET_ROOTFS, made by fleet_lab.sh rootfs)"
    id=bats$$ log=$BATS_TEST_TMPDIR/fleet.log
    # Emptied here, not only by the background run's redirection, which
    # comes later: the wait for a line must not find the last run's.
    : >"$log"
    # In the background SIGINT is ignored, and an ignored signal cannot be
    # trapped: restored, as a terminal's Ctrl-C finds it.
    DHT11_FLEET_ID=$id env --default-signal=INT bash "$DHT11_SOURCE_DIR/tests/fleet.sh" run "$DHT11_FLEET_ROOTFS" "$DHT11_SOURCE_DIR/README.md" 13 5 "$BATS_TEST_TMPDIR/figures" "$@" \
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
    [ -z "${id:-}" ] || lab clean "$id" >/dev/null 2>&1 || true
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
        run lab left "$id"
        assert_success
        assert_output ''
    done
}

@test "a run planted to take nothing away leaves its things, and clean takes them" {
    start_fleet planted teardown
    until_said 'planted: waiting to be interrupted' 300
    kill -s INT "$pid"
    ended 300
    run lab left "$id"
    assert_output --partial "network namespace: dhtf$id-lab"
    assert_output --partial "control group:"
    assert_output --partial "processes:"
    lab clean "$id"
    run lab left "$id"
    assert_output ''
}

@test "a README delay that does not read as minutes and seconds is refused" {
    [ "$(id -u)" -eq 0 ] || skip "needs the root user (containers, namespaces)"
    [ -n "${DHT11_FLEET_ROOTFS:-}" ] || skip "no fleet root file system (DHT11_FLEET_ROOTFS, made by fleet_lab.sh rootfs)"
    sed 's/| 4 min 10 s |/| 4m10s |/' "$DHT11_SOURCE_DIR/README.md" >"$BATS_TEST_TMPDIR/README.md"
    run cmp -s "$DHT11_SOURCE_DIR/README.md" "$BATS_TEST_TMPDIR/README.md"
    assert_failure
    id=bats$$
    DHT11_FLEET_ID=$id run fleet run "$DHT11_FLEET_ROOTFS" "$BATS_TEST_TMPDIR/README.md" 13 5 "$BATS_TEST_TMPDIR/figures"
    assert_failure
    assert_output --partial 'the README states no delay for DHT11ExporterDown that reads as N min N s'
    run lab left "$id"
    assert_output ''
}

@test "more Pis than the machine's inotify instances hold are refused" {
    [ "$(id -u)" -eq 0 ] || skip "needs the root user (containers, namespaces)"
    [ -n "${DHT11_FLEET_ROOTFS:-}" ] || skip "no fleet root file system (DHT11_FLEET_ROOTFS, made by fleet_lab.sh rootfs)"
    pis=$(($(cat /proc/sys/fs/inotify/max_user_instances) / 6 + 1))
    [ "$pis" -le 1023 ] || skip "fs.inotify.max_user_instances holds more than the 1023 Pis a run may ask for"
    # shellcheck disable=SC2030 # this case's own, as teardown reads it
    id=bats$$
    DHT11_FLEET_ID=$id run fleet run "$DHT11_FLEET_ROOTFS" "$DHT11_SOURCE_DIR/README.md" "$pis" 5 "$BATS_TEST_TMPDIR/figures"
    assert_failure
    assert_output --partial "fleet: $pis Pis need about $((pis * 6)) inotify instances"
    assert_output --partial 'more with sysctl -w fs.inotify.max_user_instances='
    run lab left "$id"
    assert_output ''
}

@test "a Pi holding more inotify instances than counted on fails the run" {
    start_fleet planted inotify
    ended 300
    run cat "$log"
    assert_output --partial 'more than the 1 this test counts on'
    assert_output --partial 'planted: with inotify the fleet fails (inotify)'
    # shellcheck disable=SC2031 # start_fleet sets it, in this case
    run lab left "$id"
    assert_output ''
}
