# shellcheck disable=SC2154 # checks: set in planted.bash
# all_ran.sh on ctest's own output: a skipped and a disabled test refused,
# by name; tests that all ran let through.
load planted

# ctest's output in $BATS_TEST_TMPDIR/NOT_ALL.log, of a project whose one
# test runs, and with NOT_ALL=ON a skipped and a disabled test beside it.
ctest_log() {  # NOT_ALL
    local project=$BATS_TEST_TMPDIR/project
    mkdir -p "$project"
    cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.13)
project(all_ran NONE)
enable_testing()
add_test(NAME runs COMMAND sh -c "exit 0")
if(NOT_ALL)
    add_test(NAME skips COMMAND sh -c "exit 77")
    add_test(NAME disabled COMMAND sh -c "exit 0")
    set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
    set_tests_properties(disabled PROPERTIES DISABLED ON)
endif()
CMAKE
    cmake -S "$project" -B "$project/$1" -DNOT_ALL="$1" >/dev/null
    (cd "$project/$1" && ctest) >"$BATS_TEST_TMPDIR/$1.log" 2>&1
}

@test "a run in which every test ran passes" {
    ctest_log OFF
    check sh "$checks/all_ran.sh" "$BATS_TEST_TMPDIR/OFF.log"
    assert_success
    assert_output ''
}

@test "a skipped and a disabled test fail it, each named" {
    ctest_log ON
    check sh "$checks/all_ran.sh" "$BATS_TEST_TMPDIR/ON.log"
    assert_failure
    assert_output --partial "all_ran: these tests did not run"
    assert_output --partial "skips (Skipped)"
    assert_output --partial "disabled (Disabled)"
}
