# shellcheck disable=SC2154 # checks: set in planted.bash
# The manual page check (man.sh) refuses a page that any of its renderers
# warns about: a right page, then one flaw planted for each.
load planted

# A small right page, $BATS_TEST_TMPDIR/NAME.1, ending in LAST_LINE.
page() {  # NAME LAST_LINE
    printf '%s\n' '.TH PLANTED 1 2024-01-01 "planted 1.0"' '.SH NAME' 'planted \- a page of the check'"'"'s self-test' \
        '.SH DESCRIPTION' "$2" >"$BATS_TEST_TMPDIR/$1.1"
}

@test "a right page passes" {
    page right 'It does nothing.'
    check "$checks/man.sh" "$BATS_TEST_TMPDIR/right.1"
    assert_success
    assert_output "man: $BATS_TEST_TMPDIR/right.1 renders cleanly"
}

@test "a macro no renderer knows fails in groff and man" {
    page unknown-macro '.XY nothing'
    check "$checks/man.sh" "$BATS_TEST_TMPDIR/unknown-macro.1"
    assert_failure
    assert_output --partial "unknown-macro.1:5: warning: macro 'XY' not defined"
    assert_output --partial "<standard input>:5: warning: macro 'XY' not defined"
}

@test "what only mandoc -Tlint rejects fails" {
    page trailing-blank 'It does nothing. '
    check "$checks/man.sh" "$BATS_TEST_TMPDIR/trailing-blank.1"
    assert_failure
    assert_output --partial "mandoc: $BATS_TEST_TMPDIR/trailing-blank.1:5:17: STYLE: whitespace at end of input line"
}
