# shellcheck disable=SC2016 # planted scripts, quoted as they stand
# The shell lint: every shell file of the tree through shellcheck
# (tests/checks/shellcheck.sh), and planted trees it must refuse.
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

setup() {
    command -v shellcheck >/dev/null || skip "not installed: shellcheck (package shellcheck)"
    tree=$BATS_TEST_TMPDIR/tree
    mkdir -p "$tree/app"
    printf '#!/bin/sh\necho "$1"\n' >"$tree/app/right.sh"
}
lint() { sh "$DHT11_SOURCE_DIR/tests/checks/shellcheck.sh" "$1"; }

@test "every shell file of the tree passes shellcheck" {
    run lint "$DHT11_SOURCE_DIR"
    assert_success
}

@test "a right tree passes" {
    run lint "$tree"
    assert_success
    assert_output 'shellcheck: 1 shell files pass'
}

@test "a planted warning fails it and names the file" {
    printf '#!/bin/sh\necho $1\n' >"$tree/app/wrong.sh"
    run lint "$tree"
    assert_failure
    assert_output --partial 'app/wrong.sh line 2'
    assert_output --partial 'SC2086'
}

@test "a script without a name ending is known by its first line" {
    printf '#!/usr/bin/env bash\necho $1\n' >"$tree/app/tool"
    run lint "$tree"
    assert_failure
    assert_output --partial 'app/tool line 2'
}

@test "a sourced file without a first line is checked as sh" {
    printf 'f() {\n    local x=1\n    echo "$x"\n}\n' >"$tree/app/lib.sh"
    run lint "$tree"
    assert_failure
    assert_output --partial 'SC3043'
}
