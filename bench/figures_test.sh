#!/usr/bin/env bash
# The figure checks refuse what has drifted: each case plants one change in
# a small copy of the docs (or in what the bench measured) and expects the
# check to pass or fail. bench/run.sh --compare judges the program's table,
# bench/figures.sh compare the simulated board's tables, data and prose.
set -uo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # pass|fail CASE COMMAND...
    local want=$1 name=$2 got=pass
    shift 2
    "$@" >"$work/out" 2>&1 || got=fail
    if [ "$got" != "$want" ]; then
        echo "FAIL: $name: the check should $want, it did $got:"; sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    else
        echo "ok: $name ($want)"; [ -z "${VERBOSE:-}" ] || sed "s/^/    /" "$work/out"
    fi
}

# The program's table: what the bench measured (a row a figure, its
# tolerance and goal beside it) and the block as committed.
measured() {
    printf '%s\n' \
        $'instructions a poll\t100 / 10 polls = 10.00\texact\tat most 10\tat most\t10\t10.00' \
        $'start-up against a trivial program\t1000 / 500 instructions = 2.000\t1 %\t-\t-\t\t' \
        $'peak memory against the same\t600 / 500 KiB = 1.200\t10 %\t-\t-\t\t' \
        $'peak memory of a reading\t1.059\tnot held\t-\t-\t\t' \
        $'whole file, stripped\t4996 bytes\t5 %\t-\t-\t\t' \
        $'newest glibc symbol version\tGLIBC_2.4\texact\tversion at most GLIBC_2.28\tversion at most\tGLIBC_2.28\tGLIBC_2.4' \
        $'libraries needed\tlibc.so.6\texact\tonly libc.so.6\tonly\tlibc.so.6\tlibc.so.6'
}
committed_table() {
    printf '%s\n' '# Figures' '' '<!-- bench: program -->' '| figure | measured | held to | goal |' '|---|---|---|---|' \
        '| instructions a poll | 100 / 10 polls = 10.00 | exact | at most 10 |' \
        '| start-up against a trivial program | 1000 / 500 instructions = 2.000 | 1 % | - |' \
        '| peak memory against the same | 600 / 500 KiB = 1.200 | 10 % | - |' \
        '| peak memory of a reading | 1.059 | not held | - |' \
        '| whole file, stripped | 4996 bytes | 5 % | - |' \
        '| newest glibc symbol version | GLIBC_2.4 | exact | version at most GLIBC_2.28 |' \
        '| libraries needed | libc.so.6 | exact | only libc.so.6 |' \
        '<!-- end bench -->'
}
program() {  # CASE pass|fail SED-ON-THE-MEASURE SED-ON-THE-DOC
    measured | sed "$3" >"$work/rows.tsv"
    committed_table | sed "$4" >"$work/figures.md"
    expect "$2" "program table: $1" bash "$bench/run.sh" --compare "$work/rows.tsv" "$work/figures.md"
}
program 'as measured' pass '' ''
program 'start-up drifted within its 1 %' pass '' 's|1000 / 500 instructions = 2.000|1009 / 500 instructions = 2.018|'
program 'start-up drifted beyond its 1 %' fail '' 's|1000 / 500 instructions = 2.000|1011 / 500 instructions = 2.022|'
program 'an exact figure off by one' fail '' 's|100 / 10 polls|101 / 10 polls|'
# A measurement only: whatever it moves to, the check passes; not its words.
program 'a figure not held, moved by half' pass '' 's/| 1.059 | not held/| 1.589 | not held/'
program 'a figure not held, reworded' fail '' 's/| 1.059 | not held/| 1.059 KiB | not held/'
program 'a figure not held, held in the doc' fail '' 's/| 1.059 | not held/| 1.059 | 15 %/'
program 'a size grown within its 5 %' pass '' 's/| 4996 bytes/| 5240 bytes/'
program 'a size grown beyond its 5 %' fail '' 's/| 4996 bytes/| 5300 bytes/'
program 'the figure reworded in the doc' fail '' 's|start-up against|start-up, against|'
program 'the tolerance widened in the doc' fail '' 's/| 10 % |/| 50 % |/'
program 'the goal loosened in the doc' fail '' 's/at most 10 |/at most 20 |/'
# Rewording a row, in the bench and the doc alike, leaves its tolerance as
# the data says: "peak memory" words hold exact, other words 10 %.
program 'a row named peak memory, held exact, drifted 5 %' fail \
    's|^start-up against a trivial program|peak memory against a trivial program|; s|\t1 %\t-|\texact\t-|' \
    's/start-up against a trivial program | 1000 \/ 500 instructions = 2.000 | 1 %/peak memory against a trivial program | 1050 \/ 500 instructions = 2.100 | exact/'
program 'the memory row renamed, still within its 10 %' pass 's|^peak memory against|resident set against|' \
    's/peak memory against the same | 600/resident set against the same | 630/; s/= 1.200/= 1.260/'
program 'a goal not met, the doc as measured' fail 's|= 10.00\t|= 10.50\t|; s|\t10.00$|\t10.50|' \
    's|= 10.00 |= 10.50 |'
program 'under a goal by none' fail 's|\tat most\t10\t10.00|\tunder\t10\t10.00|; s|\tat most 10\t|\tunder 10\t|' \
    's|at most 10 |under 10 |'
program 'a glibc newer than the goal' fail 's|GLIBC_2.4|GLIBC_2.29|g; s|version at most GLIBC_2.29|version at most GLIBC_2.28|; s|\tGLIBC_2.29\tGLIBC_2.29|\tGLIBC_2.28\tGLIBC_2.29|' \
    's/| GLIBC_2.4 |/| GLIBC_2.29 |/'
program 'a library beyond the goal' fail 's|\tlibc.so.6\texact|\tlibc.so.6 libm.so.6\texact|; s|libc.so.6$|libc.so.6 libm.so.6|' \
    's/| libc.so.6 | exact/| libc.so.6 libm.so.6 | exact/'
program 'a row the bench no longer measures' fail '/^libraries needed/d' ''
program 'a row missing from the doc' fail '' '/^| libraries needed/d'
program 'the header reworded' fail '' 's/held to/tolerance/'

# The simulated board's figures: a tree of docs and a folder of what
# dht11_window wrote, the same to begin with.
simulated() {  # CASE pass|fail FILE SED|remove
    rm -rf "$work/tree" "$work/sweep" && mkdir -p "$work/tree/docs" "$work/sweep"
    {
        for name in boards window start-high preempt; do
            printf '%s\n' "<!-- bench: $name -->" "| $name | 1.0 |" '<!-- end bench -->'
            printf '| %s | 1.0 |\n' "$name" >"$work/sweep/$name.md"
        done
        echo 'then from 4.10 µs every 1 reads as 0'
    } >"$work/tree/docs/figures.md"
    printf '%s\n' '<!-- bench: readme-boards -->' '| Pi 1 (A, B) | 100 % |' '<!-- end bench -->' \
        'On a Zero, 3 to 5 readings in' '1000, and 3 to 5 readings in 1000 pass' >"$work/tree/README.md"
    echo '| Pi 1 (A, B) | 100 % |' >"$work/sweep/readme-boards.md"
    for name in boards decode-window; do printf '1.00 100.0\n' | tee "$work/tree/docs/$name.dat" >"$work/sweep/$name.dat"; done
    printf 'README.md\t3 to 5 readings in 1000 pass\n' >"$work/sweep/boards.prose"
    printf 'docs/figures.md\tthen from 4.10 µs every 1 reads as 0\n' >"$work/sweep/window.prose"
    if [ "$4" = remove ]; then rm "$work/$3"; elif [ -n "$3" ]; then sed -i "$4" "$work/$3"; fi
    expect "$2" "simulated figures: $1" bash "$bench/figures.sh" compare "$work/tree" "$work/sweep"
}
simulated 'as simulated' pass '' ''
simulated 'a figure of a table drifted' fail tree/docs/figures.md 's/| start-high | 1.0 |/| start-high | 1.1 |/'
simulated 'a board renamed in the README' fail tree/README.md 's/| Pi 1 (A, B) |/| Pi 1 |/'
simulated 'the sweep finds a new figure' fail sweep/preempt.md 's/1.0/0.9/'
simulated 'a block missing' fail tree/docs/figures.md '/bench: window/,/end bench/d'
simulated 'the plot data drifted' fail tree/docs/decode-window.dat 's/100.0/99.5/'
simulated 'a quoted figure changed' fail tree/README.md 's/3 to 5 readings in 1000 pass/3 to 6 readings in 1000 pass/'
simulated 'a quoted figure the sweep changed' fail sweep/window.prose 's/4.10/4.15/'
simulated 'a sweep that quotes nothing' fail sweep/window.prose remove
simulated 'a sweep that quotes no phrase' fail sweep/boards.prose 'd'

[ "$failures" -eq 0 ] || { echo "$failures case(s) wrong"; exit 1; }
