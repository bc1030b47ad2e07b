# The docs' one diff refuses what has drifted: each case plants one change
# in a small copy of the docs (or in what the bench measured, or the sweeps
# wrote) and bench/figures.sh compare must pass it or fail naming the
# drift: the program's block within its rows' tolerances, every other
# block and the plots' data exactly, and the prose outside the blocks not
# at all.
load ../tests/checks/planted

setup() {
    bench=$DHT11_SOURCE_DIR/bench
    work=$BATS_TEST_TMPDIR/work
    mkdir -p "$work"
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
# The compare of the program's block, the measure and the doc each
# through a sed script.
program() {  # SED-ON-THE-MEASURE SED-ON-THE-DOC
    mkdir -p "$work/tree/docs"
    measured | sed "$1" >"$work/program.rows"
    committed_table | sed "$2" >"$work/tree/docs/figures.md"
    check bash "$bench/figures.sh" compare "$work/tree" "$work" program
}
# The doc's row the check must name as what the doc says.
assert_says() {  # ROW
    assert_failure
    assert_output --partial "figures: $work/tree/docs/figures.md: says"$'\n'"    $1"$'\n'"  the bench measures"
}
assert_holds() {  # NAME...
    assert_success
    assert_output "figures: every block holds: $*"
}

@test "program table: as measured" {
    program '' ''
    assert_holds program
}

@test "program table: start-up drifted within its 1 %" {
    program '' 's|1000 / 500 instructions = 2.000|1009 / 500 instructions = 2.018|'
    assert_holds program
}

@test "program table: start-up drifted beyond its 1 %" {
    program '' 's|1000 / 500 instructions = 2.000|1011 / 500 instructions = 2.022|'
    assert_says '| start-up against a trivial program | 1011 / 500 instructions = 2.022 | 1 % | - |'
}

@test "program table: an exact figure off by one" {
    program '' 's|100 / 10 polls|101 / 10 polls|'
    assert_says '| instructions a poll | 101 / 10 polls = 10.00 | exact | at most 10 |'
}

# A measurement only: whatever it moves to, the check passes; not its words.
@test "program table: a figure not held, moved by half" {
    program '' 's/| 1.059 | not held/| 1.589 | not held/'
    assert_holds program
}

@test "program table: a figure not held, reworded" {
    program '' 's/| 1.059 | not held/| 1.059 KiB | not held/'
    assert_says '| peak memory of a reading | 1.059 KiB | not held | - |'
}

@test "program table: a figure not held, held in the doc" {
    program '' 's/| 1.059 | not held/| 1.059 | 15 %/'
    assert_says '| peak memory of a reading | 1.059 | 15 % | - |'
}

@test "program table: a size grown within its 5 %" {
    program '' 's/| 4996 bytes/| 5240 bytes/'
    assert_holds program
}

@test "program table: a size grown beyond its 5 %" {
    program '' 's/| 4996 bytes/| 5300 bytes/'
    assert_says '| whole file, stripped | 5300 bytes | 5 % | - |'
}

@test "program table: the figure reworded in the doc" {
    program '' 's|start-up against|start-up, against|'
    assert_says '| start-up, against a trivial program | 1000 / 500 instructions = 2.000 | 1 % | - |'
}

@test "program table: the tolerance widened in the doc" {
    program '' 's/| 10 % |/| 50 % |/'
    assert_says '| peak memory against the same | 600 / 500 KiB = 1.200 | 50 % | - |'
}

@test "program table: the goal loosened in the doc" {
    program '' 's/at most 10 |/at most 20 |/'
    assert_says '| instructions a poll | 100 / 10 polls = 10.00 | exact | at most 20 |'
}

# Rewording a row, in the bench and the doc alike, leaves its tolerance as
# the data says: "peak memory" words hold exact, other words 10 %.
@test "program table: a row named peak memory, held exact, drifted 5 %" {
    program 's|^start-up against a trivial program|peak memory against a trivial program|; s|\t1 %\t-|\texact\t-|' \
        's/start-up against a trivial program | 1000 \/ 500 instructions = 2.000 | 1 %/peak memory against a trivial program | 1050 \/ 500 instructions = 2.100 | exact/'
    assert_says '| peak memory against a trivial program | 1050 / 500 instructions = 2.100 | exact | - |'
}

@test "program table: the memory row renamed, still within its 10 %" {
    program 's|^peak memory against|resident set against|' \
        's/peak memory against the same | 600/resident set against the same | 630/; s/= 1.200/= 1.260/'
    assert_holds program
}

@test "program table: a goal not met, the doc as measured" {
    program 's|= 10.00\t|= 10.50\t|; s|\t10.00$|\t10.50|' 's|= 10.00 |= 10.50 |'
    assert_failure
    assert_output --partial "figures: $work/tree/docs/figures.md: instructions a poll: 10.50, its goal at most 10"
}

@test "program table: under a goal by none" {
    program 's|\tat most\t10\t10.00|\tunder\t10\t10.00|; s|\tat most 10\t|\tunder 10\t|' 's|at most 10 |under 10 |'
    assert_failure
    assert_output --partial "figures: $work/tree/docs/figures.md: instructions a poll: 10.00, its goal under 10"
}

@test "program table: a glibc newer than the goal" {
    program 's|GLIBC_2.4|GLIBC_2.29|g; s|version at most GLIBC_2.29|version at most GLIBC_2.28|; s|\tGLIBC_2.29\tGLIBC_2.29|\tGLIBC_2.28\tGLIBC_2.29|' \
        's/| GLIBC_2.4 |/| GLIBC_2.29 |/'
    assert_failure
    assert_output --partial \
        "figures: $work/tree/docs/figures.md: newest glibc symbol version: GLIBC_2.29, its goal at most GLIBC_2.28"
}

@test "program table: a library beyond the goal" {
    program 's|\tlibc.so.6\texact|\tlibc.so.6 libm.so.6\texact|; s|libc.so.6$|libc.so.6 libm.so.6|' \
        's/| libc.so.6 | exact/| libc.so.6 libm.so.6 | exact/'
    assert_failure
    assert_output --partial "figures: $work/tree/docs/figures.md: libraries needed: libm.so.6, its goal only libc.so.6"
}

@test "program table: a row the bench no longer measures" {
    program '/^libraries needed/d' ''
    assert_failure
    assert_output --partial "figures: $work/tree/docs/figures.md: a row the bench does not measure:"$'\n'"    | libraries needed |"
}

@test "program table: a row missing from the doc" {
    program '' '/^| libraries needed/d'
    assert_failure
    assert_output --partial "figures: $work/tree/docs/figures.md: 6 rows, the bench 7"
}

@test "program table: the header reworded" {
    program '' 's/held to/tolerance/'
    assert_failure
    assert_output --partial "figures: $work/tree/docs/figures.md's program block does not start with | figure |"
}

# The simulated board's blocks: a tree of docs and a folder of what
# dht11_docs wrote, the same to begin with, each block amid prose; then
# FILE changed by the sed script, or removed; then their compare.
simulated() {  # FILE SED|remove
    mkdir -p "$work/tree/docs" "$work/sweep"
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
    if [ "$2" = remove ]; then rm "$work/$1"; elif [ -n "$1" ]; then sed -i "$2" "$work/$1"; fi
    check bash "$bench/figures.sh" compare "$work/tree" "$work/sweep"
}
# Every simulated block holds: the check names them all.
assert_all_hold() {
    # shellcheck disable=SC2046 # the blocks' names, a word each
    assert_holds $(bash "$bench/figures.sh" blocks | awk '$1 != "program" { print $1 }')
}
# The check's diff of a block: its heading, and the line committed.
assert_diff() {  # HEADING COMMITTED-LINE
    assert_failure
    assert_output --partial -- "--- $1, committed"$'\n'"+++ as generated"
    assert_output --partial -- $'\n'"-$2"$'\n'
}

@test "simulated blocks: as generated" {
    simulated '' ''
    assert_all_hold
}

@test "simulated blocks: a figure of a table drifted" {
    simulated tree/docs/figures.md 's/| start-high | 1.0 |/| start-high | 1.1 |/'
    assert_diff 'docs/figures.md (start-high)' '| start-high | 1.1 |'
}

@test "simulated blocks: a figure of a README block drifted" {
    simulated tree/README.md 's/| readme-boards | 1.0 |/| readme-boards | 1.01 |/'
    assert_diff 'README.md (readme-boards)' '| readme-boards | 1.01 |'
}

@test "simulated blocks: a figure of a manual page block drifted" {
    simulated tree/docs/dht11-probe.1 's/^probe-man 1.0$/probe-man 1.5/'
    assert_diff 'docs/dht11-probe.1 (probe-man)' 'probe-man 1.5'
}

@test "simulated blocks: a figure of board.md drifted" {
    simulated tree/docs/board.md 's/| settings | 1.0 |/| settings | 2.0 |/'
    assert_diff 'docs/board.md (settings)' '| settings | 2.0 |'
}

@test "simulated blocks: the generator finds a new figure" {
    simulated sweep/preempt.md 's/1.0/0.9/'
    assert_diff 'docs/figures.md (preempt)' '| preempt | 1.0 |'
}

@test "simulated blocks: a block missing" {
    simulated tree/docs/figures.md '/bench: window/,/end bench/d'
    assert_failure
    assert_output --partial "figures: docs/figures.md has no block window"
}

@test "simulated blocks: a block the generator did not write" {
    simulated sweep/levels.md remove
    assert_failure
    assert_output --partial "figures: nothing generated for block levels in $work/sweep"
}

@test "simulated blocks: a block nothing generates" {
    simulated tree/docs/board.md 's/^said of aliases\.$/&\n<!-- bench: guessed -->\n| 7 |\n<!-- end bench -->/'
    assert_failure
    assert_output --partial "figures: a block guessed that nothing generates"
}

@test "simulated blocks: the plot data drifted" {
    simulated tree/docs/decode-window.dat 's/100.0/99.5/'
    assert_diff 'docs/decode-window.dat' '1.00 99.5'
}

@test "simulated blocks: prose around a block reworded" {
    simulated tree/docs/figures.md 's/^Some words on the table,$/Other words, with 3.14 in them,/'
    assert_all_hold
}

@test "simulated blocks: prose of the README reworded" {
    simulated tree/README.md 's/^said of \(.*\)\.$/as said of \1 by 42 runs./'
    assert_all_hold
}

@test "simulated blocks: prose of a manual page reworded" {
    simulated tree/docs/dht11-probe.1 's/^Some words of the page\.$/Other words, 2.50 of them./'
    assert_all_hold
}

# The sweep holds the probe's windows (app/probe.h): a build that holds
# each program's a step wider than the sweep finds must fail, naming each.
@test "sweeps: the probe's windows a step off what they find" {
    [ -n "${DHT11_DOCS_PLANTED:-}" ] || skip "no DHT11_DOCS_PLANTED: run by ctest"
    run "$DHT11_DOCS_PLANTED" window "$work"
    assert_failure
    assert_output --partial "dht11_docs: every reading of dht11 is right on polls of"
    assert_output --partial "dht11_docs: every reading of dht11-any is right on polls of"
}

# The plots: the committed pictures against what their data draws, the
# data through a sed script.
plotted() {  # SED
    command -v gnuplot >/dev/null || skip "not installed: gnuplot (package gnuplot-nox)"
    mkdir -p "$work/plots/docs"
    cp "$bench"/../docs/*.dat "$bench"/../docs/*.png "$work/plots/docs/"
    [ -z "$1" ] || sed -i "$1" "$work/plots/docs/decode-window.dat"
    check bash "$bench/figures.sh" plot "$work/plots" "$work/plots/drawn"
}

# Writing a block: its body in place, the doc around it kept whole; a
# block never closed refused, the doc as it was.
written() {  # DOC
    printf '%s\n' 'new body' >"$work/body"
    run bash -c '. "$1" && write_block "$2" boards "$3"' _ "$BATS_TEST_DIRNAME/figures.sh" "$1" "$work/body"
}

@test "writing a block: the body replaced, the doc kept" {
    printf '%s\n' 'before' '<!-- bench: boards -->' 'old body' '<!-- end bench -->' 'after' >"$work/doc.md"
    written "$work/doc.md"
    assert_success
    assert_equal "$(cat "$work/doc.md")" "$(printf '%s\n' 'before' '<!-- bench: boards -->' 'new body' '<!-- end bench -->' 'after')"
}

@test "writing a block: one never closed refused, the doc untouched" {
    printf '%s\n' 'before' '<!-- bench: boards -->' 'old body' 'after' >"$work/doc.md"
    cp "$work/doc.md" "$work/doc.before"
    written "$work/doc.md"
    assert_failure
    assert_output --partial "block boards has no end"
    cmp "$work/doc.md" "$work/doc.before"
}

@test "plots: as committed" {
    plotted ''
    assert_success
    assert_output ''
}

@test "plots: data redrawn, picture left behind" {
    plotted '0,/100.0/s//99.5/'
    assert_failure
    assert_output "figures: docs/decode-window.png is not what docs/decode-window.dat draws; bash bench/run.sh --write draws it"
}

# The fleet's runs recorded: a tree with the README's delays and route,
# the fleet's doc and its data; each run's figures as tests/fleet.sh
# writes them.
fleet_run() {  # FILE PIS BOOT_S PARTITION_DELAY_S
    printf '%s\n' "fleet $2 1 $3 15.2 24.3 0.9 6.0 2.0 161 57 1040" \
        "delay $2 1 DHT11ExporterDown partition $4" "delay $2 1 DHT11SensorFailing dead_sensor -" >"$1"
}
@test "fleet figures: a run recorded in place of its size's, both in the block" {
    mkdir -p "$work/tree/docs"
    cp "$DHT11_SOURCE_DIR/README.md" "$work/tree/"
    printf '%s\n' '# Fleet' '<!-- bench: fleet -->' 'stale' '<!-- end bench -->' 'Prose.' >"$work/tree/docs/fleet.md"
    echo '# the runs' >"$work/tree/docs/fleet.dat"
    fleet_run "$work/a" 250 22.5 240
    fleet_run "$work/b" 50 10.2 245
    fleet_run "$work/c" 50 9.9 250
    run bash "$bench/figures.sh" fleet "$work/tree" "$work/a" "$work/b" "$work/c"
    assert_success
    run cat "$work/tree/docs/fleet.dat"
    assert_line --index 0 '# the runs'
    assert_line --index 1 'fleet 50 1 9.9 15.2 24.3 0.9 6.0 2.0 161 57 1040'
    refute_output --partial '10.2'
    run cat "$work/tree/docs/fleet.md"
    assert_line --index 4 '| 50 | as shipped | 9.9 s | 15.2 / 24.3 MiB | 0.9 % of a core | 6.0 | 2.0 %, 161 MiB | 57 ms | 1040 |'
    assert_line --index 5 '| 250 | as shipped | 22.5 s | 15.2 / 24.3 MiB | 0.9 % of a core | 6.0 | 2.0 %, 161 MiB | 57 ms | 1040 |'
    # shellcheck disable=SC2016 # the backquotes are Markdown's
    assert_line '| `DHT11ExporterDown` | partition | 250 s | 240 s | 260 s |'
    # shellcheck disable=SC2016 # the same
    assert_output --partial '| `DHT11SensorFailing` | dead_sensor | not delivered | not delivered |'
    assert_line 'Prose.'
    run bash "$bench/figures.sh" fleet "$work/tree" "$work/tree/docs/fleet.md"
    assert_failure
    assert_output --partial 'holds no fleet run'
}
