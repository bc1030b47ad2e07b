# shellcheck disable=SC2016 # sed scripts, quoted as they stand
# tests/run_all.sh, run on a small tree of its own with a cmake on PATH
# that logs each workflow it is asked for and runs nothing: every
# workflow once, the bench after both lanes; a workflow that fails fails
# the run and ends the other lane's; the computing lane yields (nice) to
# the waiting one; with CI set, a workflow whose tests
# did not all run fails it. Each planted copy must fail the case that
# holds it.
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

setup() {
    tree=$BATS_TEST_TMPDIR/tree
    mkdir -p "$tree/tests/checks" "$BATS_TEST_TMPDIR/bin"
    cp "$DHT11_SOURCE_DIR/tests/run_all.sh" "$tree/tests/"
    cp "$DHT11_SOURCE_DIR/tests/checks/all_ran.sh" "$tree/tests/checks/"
    log=$BATS_TEST_TMPDIR/log
    export DHT11_TEST_LOG=$log
    # A fake cmake: `cmake --workflow --preset NAME` logs "start NAME" and,
    # a second later, "end NAME", and says "output of NAME"; the workflow named in DHT11_TEST_FAILS fails, the one in
    # DHT11_TEST_HANGS lasts 20 s, DHT11_TEST_SLOW 4 s, the one in DHT11_TEST_SKIPS says a test
    # did not run.
    cat >"$BATS_TEST_TMPDIR/bin/cmake" <<'FAKE'
#!/bin/sh
name=$3
echo "start $name" >>"$DHT11_TEST_LOG"
echo "nice $name $(nice)" >>"$DHT11_TEST_LOG.nice"
echo "output of $name"
case $name in
    "${DHT11_TEST_FAILS:-}") echo "the $name tests failed"; exit 8 ;;
    # In short sleeps, so that none outlives the fake ended.
    "${DHT11_TEST_HANGS:-}") i=0; while [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done ;;
    "${DHT11_TEST_SLOW:-}") sleep 4 ;;
    "${DHT11_TEST_SKIPS:-}") printf '%s\n' 'The following tests did not run:' '	 7 - a_check (Skipped)' ;;
esac
sleep 1
echo "end $name" >>"$DHT11_TEST_LOG"
FAKE
    chmod +x "$BATS_TEST_TMPDIR/bin/cmake"
    PATH=$BATS_TEST_TMPDIR/bin:$PATH
}
teardown() { pkill -f "$BATS_TEST_TMPDIR/bin/cmake" || true; }

run_all() { run bash "$tree/tests/run_all.sh" --no-setup; }
started() { grep -c "^start $1\$" "$log" || true; }

runs_every_workflow_once_and_the_bench_last() {
    run_all
    assert_success
    for name in stand-in dev arm1176 arm1176-package sanitize fuzz bench; do
        [ "$(started "$name")" = 1 ] || { cat "$log"; return 1; }
    done
    assert_line 'dev: output of dev'
    [ "$(tail -n 2 "$log")" = "$(printf 'start bench\nend bench')" ] || { cat "$log"; return 1; }
    # The two lanes side by side: each started before the other ended;
    # the computing one's yielding.
    [ "$(sed -n 1,2p "$log" | sort)" = "$(printf 'start arm1176\nstart stand-in')" ] || { cat "$log"; return 1; }
    base=$(nice)
    [ "$(sort "$log.nice")" = "$(printf 'nice %s %s\n' arm1176 $((base + 10)) arm1176-package $((base + 10)) bench "$base" \
        dev "$base" fuzz "$base" sanitize $((base + 10)) stand-in "$base")" ] || { cat "$log.nice"; return 1; }
}
a_failing_workflow_ends_the_other_lane() {
    DHT11_TEST_FAILS=arm1176 DHT11_TEST_HANGS=stand-in run_all
    assert_failure
    assert_line --partial '=== workflow arm1176 failed'
    # The other lane's workflow ended, nothing after either, no bench.
    ! grep -q '^end stand-in$' "$log" || { cat "$log"; return 1; }
    for name in dev arm1176-package bench; do [ "$(started "$name")" = 0 ] || { cat "$log"; return 1; }; done
    ! pgrep -f "$BATS_TEST_TMPDIR/bin/cmake" >/dev/null || { echo "the other lane's workflow still runs"; return 1; }
}
@test "runs every workflow once, both lanes at once, the bench last" {
    runs_every_workflow_once_and_the_bench_last
}

@test "a failing workflow fails the run and ends the other lane" {
    a_failing_workflow_ends_the_other_lane
}

@test "the lane that ends last failing fails the run, and no bench runs" {
    DHT11_TEST_FAILS=sanitize DHT11_TEST_SLOW=arm1176 run_all
    assert_failure
    assert_line --partial '=== workflow sanitize failed'
    [ "$(started fuzz)" = 1 ] && [ "$(started bench)" = 0 ] || { cat "$log"; return 1; }
}

# TERM while each lane runs a workflow: the run fails, and neither lane's
# workflow goes on, nor a bench starts.
term_ends_both_lanes() {
    DHT11_TEST_HANGS=stand-in bash "$tree/tests/run_all.sh" --no-setup >"$BATS_TEST_TMPDIR/said" 2>&1 &
    local run=$! i=0 status=0
    until grep -q '^start arm1176-package$' "$log" 2>/dev/null || [ $i -ge 300 ]; do sleep 0.1; i=$((i + 1)); done
    kill -TERM "$run"
    wait "$run" || status=$?
    [ "$status" -ne 0 ] || { echo "ended by TERM, the run passed"; return 1; }
    # What was asked to end, given a generous bound to end in.
    i=0
    while pgrep -f "$BATS_TEST_TMPDIR/bin/cmake" >/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    ! pgrep -f "$BATS_TEST_TMPDIR/bin/cmake" >/dev/null || { echo "a workflow still runs"; return 1; }
    # Neither lane went on: the hanging workflow never ended, nothing
    # after either started.
    ! grep -q '^end stand-in$' "$log" || { cat "$log"; return 1; }
    for name in dev sanitize bench; do [ "$(started "$name")" = 0 ] || { cat "$log"; return 1; }; done
}
@test "a signal ends both lanes" {
    term_ends_both_lanes
}

@test "with CI set, a workflow whose tests did not all run fails the run" {
    CI=true DHT11_TEST_SKIPS=dev run_all
    assert_failure
    assert_output --partial 'all_ran: these tests did not run'
    [ "$(started bench)" = 0 ] || { cat "$log"; return 1; }
    unset CI
    DHT11_TEST_SKIPS=dev run_all
    assert_success
}

plant() {  # SED-SCRIPT: the copy changed, the change checked to change it
    sed -i "$1" "$tree/tests/run_all.sh"
    ! cmp -s "$tree/tests/run_all.sh" "$DHT11_SOURCE_DIR/tests/run_all.sh"
}

@test "a copy whose failing lane leaves the other running fails" {
    plant 's/kill -TERM -- "-$lane"/: "-$lane"/'
    run a_failing_workflow_ends_the_other_lane
    assert_failure
}

@test "a copy whose computing lane does not yield fails" {
    plant 's/renice -n \$((\$(nice) + 10))/renice -n 0/'
    run runs_every_workflow_once_and_the_bench_last
    assert_failure
}

@test "a copy that runs the lanes one after the other fails" {
    plant 's|^lane stand-in dev fuzz </dev/null &$|lane stand-in dev fuzz </dev/null|'
    run runs_every_workflow_once_and_the_bench_last
    assert_failure
}

@test "a copy that leaves the lanes running on TERM fails" {
    # Each: the lanes not ended as the run exits, or not in process groups
    # of their own (the group ended is none).
    for script in 's/^trap end_lanes EXIT$/:/' 's/^set -m$/:/'; do
        rm -f "$log" "$log.nice"
        setup
        plant "$script"
        run term_ends_both_lanes
        assert_failure
        pkill -f "$BATS_TEST_TMPDIR/bin/cmake" || true
    done
}
