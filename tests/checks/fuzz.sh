#!/usr/bin/env bash
# libFuzzer over the read cycle for a while, from the committed corpus.
#   fuzz.sh FUZZER SECONDS CORPUS WORK_DIR
# New inputs go to WORK_DIR; a crash or a failed check there fails the run.
set -euo pipefail
fuzzer=$1 seconds=$2 corpus=$3 work=$4
mkdir -p "$work"
if ! "$fuzzer" -max_total_time="$seconds" -max_len=512 -print_final_stats=1 "$work" "$corpus" >"$work.log" 2>&1; then
    tail -n 40 "$work.log"
    echo "fuzz: the read cycle failed on an input (above; the whole log is $work.log)" >&2
    exit 1
fi
grep -E 'stat::number_of_executed_units|stat::new_units_added' "$work.log"
