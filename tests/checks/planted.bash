# shellcheck shell=bash
# The checks' own cases (load planted): each runs a check through
# `check`, on a planted input that must fail it, naming what broke, or on a
# right one that must pass it. Either way the check runs with TMPDIR an
# empty folder of its own and must leave it empty (teardown): a check
# cleans up after itself when it fails too.
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

# shellcheck disable=SC2034 # for the cases
checks=$DHT11_SOURCE_DIR/tests/checks

# COMMAND under bats's run, its TMPDIR the case's scratch folder.
check() {
    scratch=$BATS_TEST_TMPDIR/scratch
    rm -rf "$scratch" && mkdir "$scratch"
    TMPDIR=$scratch run "$@"
}

assert_left_nothing() {
    [ -z "${scratch:-}" ] || [ -z "$(ls -A "$scratch")" ] ||
        fail "left in TMPDIR: $(find "$scratch" -mindepth 1 -maxdepth 1 -printf '%f ')"
}
teardown() { assert_left_nothing; }
