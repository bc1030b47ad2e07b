#!/usr/bin/env bash
# The fuzz run's check must fail when the fuzzer does: fake fuzzers,
# one that ends its run cleanly and one that finds a crash.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks/planted.sh
. "$here/planted.sh"
printf '#!/bin/sh\necho "stat::number_of_executed_units: 9"\necho "stat::new_units_added: 0"\n' >"$work/clean"
printf '#!/bin/sh\necho "==1== ERROR: libFuzzer: deadly signal"\nexit 1\n' >"$work/crashing"
chmod +x "$work/clean" "$work/crashing"
mkdir "$work/corpus"
accepted "a clean run" "$here/fuzz.sh" "$work/clean" 1 "$work/corpus" "$work/clean-run"
refused "a run that found a crash" "ERROR: libFuzzer: deadly signal" "fuzz: the read cycle failed on an input" -- \
    "$here/fuzz.sh" "$work/crashing" 1 "$work/corpus" "$work/crashing-run"
planted_summary fuzz.sh
