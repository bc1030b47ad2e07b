# shellcheck disable=SC2016 # CMake's ${...}, quoted as they stand
# cmake/bats.cmake's reading of a bats file: each case a test, the tags
# just above a case (# ctest: PROPERTY VALUE) that case's properties and no
# other's, so that no CMake file names a case; a tag naming a property it
# does not set, without a value, or above no case refused when configuring.
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

setup() {
    cases=$BATS_TEST_TMPDIR/cases.bats
}

cases() { printf '%s\n' "$@" >"$cases"; }

# A small project whose tests are the file's cases (add_test wants one),
# listed by ctest as JSON.
configure() {
    mkdir -p "$BATS_TEST_TMPDIR/project"
    printf '%s\n' 'cmake_minimum_required(VERSION 3.13)' 'project(tags NONE)' 'enable_testing()' \
        "include($DHT11_SOURCE_DIR/cmake/bats.cmake)" \
        "dht11_add_bats($cases self PROPERTIES TIMEOUT 9 TESTS names)" \
        'message(STATUS "tests: ${names}")' >"$BATS_TEST_TMPDIR/project/CMakeLists.txt"
    cmake -S "$BATS_TEST_TMPDIR/project" -B "$BATS_TEST_TMPDIR/build" >"$BATS_TEST_TMPDIR/said" 2>&1
}
property() {  # TEST PROPERTY: its value, as ctest lists it
    (cd "$BATS_TEST_TMPDIR/build" && ctest -N --show-only=json-v1) |
        jq -c --arg test "$1" --arg property "$2" \
            '.tests[] | select(.name == $test) | [.properties[] | select(.name == $property) | .value][0]'
}

# The reading alone, as cmake -P runs it (no test added), on the file.
read_cases() {
    printf '%s\n' 'cmake_minimum_required(VERSION 3.13)' "include($DHT11_SOURCE_DIR/cmake/bats.cmake)" \
        "dht11_bats_cases($cases found)" 'message("cases: ${found}")' >"$BATS_TEST_TMPDIR/read.cmake"
    run cmake -P "$BATS_TEST_TMPDIR/read.cmake"
    said=$(printf '%s' "$output" | tr '\n' ' ' | tr -s ' ')  # CMake wraps its messages
}

@test "a case's tags are its test's properties, and no other case's" {
    cases '# The file'"'"'s head.' 'setup() { :; }' '' \
        '# ctest: FIXTURES_REQUIRED series other' '# Why it needs them.' '# ctest: RESOURCE_LOCK broker' \
        '@test "reads the series" {' '    :' '}' '' \
        '@test "needs nothing (of its own)" {' '    :' '}'
    configure || fail "configuring failed: $(cat "$BATS_TEST_TMPDIR/said")"
    grep -q '^-- tests: cases_reads_the_series;cases_needs_nothing_of_its_own$' "$BATS_TEST_TMPDIR/said" ||
        fail "the tests named: $(cat "$BATS_TEST_TMPDIR/said")"
    [ "$(property cases_reads_the_series FIXTURES_REQUIRED)" = '["other","series"]' ] ||
        fail "FIXTURES_REQUIRED: $(property cases_reads_the_series FIXTURES_REQUIRED)"
    [ "$(property cases_reads_the_series RESOURCE_LOCK)" = '["broker"]' ] ||
        fail "RESOURCE_LOCK: $(property cases_reads_the_series RESOURCE_LOCK)"
    [ "$(property cases_needs_nothing_of_its_own FIXTURES_REQUIRED)" = null ] ||
        fail "the next case has its tag too: $(property cases_needs_nothing_of_its_own FIXTURES_REQUIRED)"
    # The file's PROPERTIES stay every case's.
    [ "$(property cases_needs_nothing_of_its_own TIMEOUT)" = 9 ] ||
        fail "TIMEOUT: $(property cases_needs_nothing_of_its_own TIMEOUT)"
}

# Each file refused, and what it is told: "SAID|LINE..." a row.
@test "a tag naming an unknown property, with no value or above no case is refused" {
    local row refused lines failures=0
    for row in \
        'names FIXTURES_REQUIRES, not a property|# ctest: FIXTURES_REQUIRES series|@test "a" {|}' \
        'names LABELS, not a property|# ctest: LABELS e2e|@test "a" {|}' \
        'not of the form|# ctest: FIXTURES_REQUIRED|@test "a" {|}' \
        'not of the form|# ctest: fixtures_required series|@test "a" {|}' \
        'stands above no case (the next line|# ctest: COST 9|helper() { :; }|@test "a" {|}' \
        'stands above no case (it ends the file)|@test "a" {|}|# ctest: COST 9' \
        'two cases are test cases_a_b|@test "a b" {|}|@test "a-b" {|}'; do
        refused=${row%%|*}
        IFS='|' read -ra lines <<<"${row#*|}"
        cases "${lines[@]}"
        read_cases
        if [ "$status" = 0 ] || [[ $said != *"$refused"* ]]; then
            echo "not refused as '$refused' ($status): ${lines[*]}: $said"
            failures=$((failures + 1))
        fi
    done
    [ "$failures" = 0 ]
}

# Lines CMake's lists read (\ ; [ ]) lose no case, and no line but a
# comment may stand between a tag and its case.
@test "every case of the tree's files is read, whatever the lines about it hold" {
    local file count
    # shellcheck disable=SC1003 # a line that ends in a backslash
    cases '@test "one" {' '    echo "a [ b" \' '        ; c' '}' '' '# ctest: COST 9' '# why' '' \
        '@test "two [x]" {' '    echo "] ; \"' '}' '@test "three" {' '}'
    read_cases
    assert_success
    assert_output 'cases: cases_one;cases_two_x;cases_three'
    for file in "$DHT11_SOURCE_DIR"/tests/*.bats "$DHT11_SOURCE_DIR"/tests/checks/*.bats "$DHT11_SOURCE_DIR"/bench/*.bats; do
        cases=$file
        read_cases
        assert_success
        count=$(printf '%s\n' "${output#cases: }" | tr ';' '\n' | grep -c .)
        [ "$count" = "$(grep -c '^@test ' "$file")" ] || fail "$file: $count cases read, of $(grep -c '^@test ' "$file")"
    done
}

@test "a configure whose file has an unknown tag fails" {
    cases '# ctest: FIXTURE_REQUIRED series' '@test "a" {' '}'
    ! configure || fail "configured: $(cat "$BATS_TEST_TMPDIR/said")"
    tr '\n' ' ' <"$BATS_TEST_TMPDIR/said" | tr -s ' ' | grep -q 'names FIXTURE_REQUIRED, not a property' || fail "said: $(cat "$BATS_TEST_TMPDIR/said")"
}
