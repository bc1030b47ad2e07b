#!/bin/sh
# all_ran.sh on ctest's own output: a skipped and a disabled test refused,
# by name; tests that all ran let through.
set -u
checks=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/CMakeLists.txt" <<'CMAKE'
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
for not_all in OFF ON; do
    cmake -S "$work" -B "$work/$not_all" -DNOT_ALL=$not_all >/dev/null || fail "cmake failed"
    (cd "$work/$not_all" && ctest) >"$work/$not_all.log" 2>&1 || fail "ctest failed: $(cat "$work/$not_all.log")"
done
sh "$checks/all_ran.sh" "$work/OFF.log" >"$work/said" || fail "every test ran, yet refused: $(cat "$work/said")"
if sh "$checks/all_ran.sh" "$work/ON.log" >"$work/said"; then
    fail "a skipped and a disabled test let through"
fi
grep -q 'skips (Skipped)' "$work/said" || fail "the skipped test not named: $(cat "$work/said")"
grep -q 'disabled (Disabled)' "$work/said" || fail "the disabled test not named: $(cat "$work/said")"
[ "$failures" = 0 ] && echo "all_ran: refuses a skipped and a disabled test, by name; lets a full run through"
[ "$failures" = 0 ]
