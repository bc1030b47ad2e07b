# shellcheck disable=SC2154 # checks: set in planted.bash
# The fuzz run's check (fuzz.sh) fails when the fuzzer does: fake fuzzers,
# one that ends its run cleanly and one that finds a crash.
load planted

setup() {
    work=$BATS_TEST_TMPDIR/work
    mkdir -p "$work/corpus"
}
# A fake fuzzer $work/NAME that prints LINE... and exits STATUS.
fuzzer() {  # NAME STATUS LINE...
    { echo '#!/bin/sh'; printf 'echo "%s"\n' "${@:3}"; echo "exit $2"; } >"$work/$1"
    chmod +x "$work/$1"
}

@test "a clean run passes" {
    fuzzer clean 0 "stat::number_of_executed_units: 9" "stat::new_units_added: 0"
    check "$checks/fuzz.sh" "$work/clean" 1 "$work/corpus" "$work/clean-run"
    assert_success
    assert_output "$(printf '%s\n' "stat::number_of_executed_units: 9" "stat::new_units_added: 0")"
}

@test "a run that found a crash fails" {
    fuzzer crashing 1 "==1== ERROR: libFuzzer: deadly signal"
    check "$checks/fuzz.sh" "$work/crashing" 1 "$work/corpus" "$work/crashing-run"
    assert_failure
    assert_output --partial "ERROR: libFuzzer: deadly signal"
    assert_output --partial "fuzz: the read cycle failed on an input"
}
