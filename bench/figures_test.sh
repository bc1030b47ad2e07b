#!/usr/bin/env bash
# The docs' one diff refuses what has drifted: each case plants one change
# in a small copy of the docs (or in what the bench measured, or the sweeps
# wrote) and expects bench/figures.sh compare to pass or fail: the
# program's block within its rows' tolerances, every other block and the
# plots' data exactly, and the prose outside the blocks not at all.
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
    rm -rf "$work/tree" && mkdir -p "$work/tree/docs"
    measured | sed "$3" >"$work/program.rows"
    committed_table | sed "$4" >"$work/tree/docs/figures.md"
    expect "$2" "program table: $1" bash "$bench/figures.sh" compare "$work/tree" "$work" program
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

# The simulated board's blocks: a tree of docs and a folder of what
# dht11_window wrote, the same to begin with, each block amid prose.
simulated() {  # CASE pass|fail FILE SED|remove
    rm -rf "$work/tree" "$work/sweep" && mkdir -p "$work/tree/docs" "$work/sweep"
    local name file
    bash "$bench/figures.sh" blocks | while read -r name file; do
        [ "$name" != program ] || continue
        if [ "${file##*.}" = 1 ]; then
            printf '%s\n' 'Some words of the page.' ".\\\" bench: $name" ".EX" "$name 1.0" ".EE" '.\" end bench' >>"$work/tree/$file"
            printf '%s\n' ".EX" "$name 1.0" ".EE" >"$work/sweep/$name.md"
        else
            printf '%s\n' 'Some words on the table,' "said of $name." "<!-- bench: $name -->" "| $name | 1.0 |" '<!-- end bench -->' >>"$work/tree/$file"
            printf '| %s | 1.0 |\n' "$name" >"$work/sweep/$name.md"
        fi
    done
    for name in boards decode-window; do printf '1.00 100.0\n' | tee "$work/tree/docs/$name.dat" >"$work/sweep/$name.dat"; done
    if [ "$4" = remove ]; then rm "$work/$3"; elif [ -n "$3" ]; then sed -i "$4" "$work/$3"; fi
    expect "$2" "simulated blocks: $1" bash "$bench/figures.sh" compare "$work/tree" "$work/sweep"
}
simulated 'as generated' pass '' ''
simulated 'a figure of a table drifted' fail tree/docs/figures.md 's/| start-high | 1.0 |/| start-high | 1.1 |/'
simulated 'a figure of a README block drifted' fail tree/README.md 's/| readme-boards | 1.0 |/| readme-boards | 1.01 |/'
simulated 'a figure of a manual page block drifted' fail tree/docs/dht11-probe.1 's/^probe-man 1.0$/probe-man 1.5/'
simulated 'a figure of board.md drifted' fail tree/docs/board.md 's/| settings | 1.0 |/| settings | 2.0 |/'
simulated 'the generator finds a new figure' fail sweep/preempt.md 's/1.0/0.9/'
simulated 'a block missing' fail tree/docs/figures.md '/bench: window/,/end bench/d'
simulated 'a block the generator did not write' fail sweep/levels.md remove
simulated 'a block nothing generates' fail tree/docs/board.md 's/^said of aliases\.$/&\n<!-- bench: guessed -->\n| 7 |\n<!-- end bench -->/'
simulated 'the plot data drifted' fail tree/docs/decode-window.dat 's/100.0/99.5/'
simulated 'prose around a block reworded' pass tree/docs/figures.md 's/^Some words on the table,$/Other words, with 3.14 in them,/'
simulated 'prose of the README reworded' pass tree/README.md 's/^said of \(.*\)\.$/as said of \1 by 42 runs./'
simulated 'prose of a manual page reworded' pass tree/docs/dht11-probe.1 's/^Some words of the page\.$/Other words, 2.50 of them./'

# The plots: the committed pictures against what their data draws.
plotted() {  # CASE pass|fail SED
    rm -rf "$work/plots" && mkdir -p "$work/plots/docs"
    cp "$bench"/../docs/*.dat "$bench"/../docs/*.png "$work/plots/docs/"
    [ -z "$3" ] || sed -i "$3" "$work/plots/docs/decode-window.dat"
    expect "$2" "plots: $1" bash "$bench/figures.sh" plot "$work/plots" "$work/plots/drawn"
}
if command -v gnuplot >/dev/null; then
    plotted 'as committed' pass ''
    plotted 'data redrawn, picture left behind' fail '0,/100.0/s//99.5/'
else
    echo "not installed: gnuplot (package gnuplot-nox): the plots' cases not run"
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) wrong"; exit 1; }
