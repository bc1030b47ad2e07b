# A fleet run's set-up (tests/fleet_lab.sh) held without a fleet: the
# bounds of a run, the inotify refusal on a planted /proc, and a bridge
# that takes the ports of the most Pis a run allows and no more (as the
# root user, in a namespace of its own).
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

lab() { bash "$DHT11_SOURCE_DIR/tests/fleet_lab.sh" "$@"; }
teardown() {
    [ -z "${id:-}" ] || lab clean "$id" >/dev/null 2>&1 || true
}

@test "a run asks for a healthy Pi at least, at most a bridge's ports, and a factor of the minute" {
    # PIS FACTOR FAULTS|what the refusal says (none: taken)
    while IFS='|' read -r asked said; do
        # shellcheck disable=SC2086 # the three words
        run lab bounds $asked
        if [ -z "$said" ]; then assert_success; assert_output ''
        else assert_failure 2; assert_output --partial "$said"
        fi
    done <<'EOF'
13 5 12|
1023 1 12|
12 5 12|fleet: PIS is more than the 12 faults (a healthy Pi at least) and at most the 1023 ports of a bridge, not 12
1024 5 12|not 1024
13 7 12|fleet: FACTOR must divide the timer's minute, not 7
13 0 12|fleet: FACTOR is a whole number, not '0'
x 5 12|fleet: PIS is a number, not 'x'
EOF
}

@test "the inotify refusal counts the instances already in use" {
    proc=$BATS_TEST_TMPDIR/proc
    mkdir -p "$proc/sys/fs/inotify" "$proc/1/fd" "$proc/2/fd"
    echo 128 >"$proc/sys/fs/inotify/max_user_instances"
    # 100 instances in use, and descriptors of other kinds beside them.
    for fd in $(seq 100); do ln -s 'anon_inode:inotify' "$proc/$((fd % 2 + 1))/fd/$fd"; done
    ln -s 'anon_inode:[eventfd]' "$proc/1/fd/200"
    ln -s /dev/null "$proc/2/fd/201"
    run lab fits 4 6 "$proc"
    assert_success
    run lab fits 5 6 "$proc"
    assert_failure
    assert_output 'fleet: 5 Pis need about 30 inotify instances (6 a Pi), and fs.inotify.max_user_instances allows 128, 100 in use: at most 4 Pis here; more with sysctl -w fs.inotify.max_user_instances=258'
    # None in use: the same fleet fits.
    rm -r "${proc:?}"/1 "${proc:?}"/2
    run lab fits 5 6 "$proc"
    assert_success
}

@test "a bridge takes the ports of the most Pis a run may ask for, and no more" {
    [ "$(id -u)" -eq 0 ] || skip "needs the root user (a network namespace)"
    id=bats$$
    ip netns add "dhtf$id-lab"
    ip -n "dhtf$id-lab" link add br0 type bridge
    for i in $(seq 1024); do echo "link add p$i type veth peer name e$i"; echo "link set p$i master br0"; done >"$BATS_TEST_TMPDIR/ports"
    run ip -n "dhtf$id-lab" -batch "$BATS_TEST_TMPDIR/ports"
    assert_failure
    assert_output --partial 'Exchange full'
    assert_output --partial "Command failed $BATS_TEST_TMPDIR/ports:2048"
    assert_equal "$(ip -n "dhtf$id-lab" -o link show master br0 | wc -l)" 1023
    lab clean "$id"
    run lab left "$id"
    assert_output ''
}
