# shellcheck shell=bash
# Sourced by each check's self-test: a work folder removed on exit, and the
# cases, each a planted input that must fail the check and make it name
# what broke (or a right one that must pass it). Either way COMMAND runs
# with TMPDIR an empty folder of its own, and must leave it empty: a check
# cleans up after itself when it fails too.
#   refused WHAT REASON... -- COMMAND...   COMMAND fails, saying every REASON
#   accepted WHAT COMMAND...               COMMAND passes
#   planted_summary NAME                   the tally; fails if a case did
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=0 failures=0

# COMMAND's output and status, and a line for what it left in its TMPDIR.
run_case() {
    local status=0
    rm -rf "$work/tmp" && mkdir "$work/tmp"
    TMPDIR=$work/tmp "$@" 2>&1 || status=$?
    [ -z "$(ls -A "$work/tmp")" ] || echo "left in TMPDIR: $(find "$work/tmp" -mindepth 1 -maxdepth 1 -printf '%f ')"
    return "$status"
}

refused() {
    local what=$1 said missing=0 reasons=()
    shift
    while [ "$1" != -- ]; do reasons+=("$1"); shift; done
    shift
    cases=$((cases + 1))
    if said=$(run_case "$@"); then
        echo "FAIL: $what: the check passed it"; failures=$((failures + 1)); return 0
    fi
    for reason in "${reasons[@]}"; do
        grep -qF -- "$reason" <<<"$said" || { echo "FAIL: $what: no '$reason' in:"; echo "$said"; missing=1; }
    done
    ! grep -q '^left in TMPDIR: ' <<<"$said" || { echo "FAIL: $what: $(grep '^left in TMPDIR: ' <<<"$said")"; missing=1; }
    failures=$((failures + missing))
}

accepted() {
    local what=$1 said
    shift
    cases=$((cases + 1))
    if ! said=$(run_case "$@") || grep -q '^left in TMPDIR: ' <<<"$said"; then
        echo "FAIL: $what: the check refused it:"; echo "$said"; failures=$((failures + 1))
    fi
}

planted_summary() {
    echo "$1: $((cases - failures)) of $cases cases right"
    [ "$failures" -eq 0 ]
}
