#!/usr/bin/env bash
# How fast and how small dht11 and dht11-any are, in figures that repeat
# from run to run: callgrind counts instructions, not seconds. Needs
# valgrind, GNU time, binutils for ARM, gnuplot and the suite's set-up
# (bash cmake/setup.sh suite).
#   bash bench/run.sh          builds, measures and prints the program's
#                              table; changes nothing tracked
#   bash bench/run.sh --write  the same, then writes that table into
#                              docs/figures.md, every simulated block and
#                              the plots' data (bench/figures.sh), and
#                              draws docs/*.png from that data; fails where
#                              a figure misses its goal
#   bash bench/run.sh --build  builds what it measures beyond the dev build:
#                              the stand-in and Pi programs (the bench test's
#                              fixture); installs nothing
#   bash bench/run.sh --check  measures, and fails where the committed table
#                              differs from the measure beyond a row's
#                              tolerance or a figure misses its goal (the
#                              bench test, `ctest --preset bench`), through
#                              the docs' one diff (bench/figures.sh
#                              compare); writes only under build/bench
# Each row's tolerance and goal are data beside its figure (row below): the
# words of a row never set how it is judged. A row held to "not held" is a
# measurement, written and never judged: peak memory follows the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/figures.sh
. bench/figures.sh
work=build/bench

mode='print'
case ${1:-} in
    --check) mode='check' ;;
    --write) mode='write' ;;
    --build) mode='build' ;;
    "") ;;
    *) echo "usage: bench/run.sh [--write | --check | --build]" >&2; exit 2 ;;
esac
mkdir -p "$work"

# The dev build is the workflow's; the stand-in and Pi builds the bench's
# own, so that the bench workflow runs alone on a fresh clone.
if [ "$mode" != check ]; then
    presets="stand-in arm1176-package"
    if [ "$mode" != build ]; then
        bash cmake/setup.sh suite >/dev/null
        presets="dev $presets"
    fi
    for preset in $presets; do
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" >/dev/null
    done
    [ "$mode" != build ] || exit 0
fi
for built in build/dev/dht11-sim build/dev/dht11-any-sim build/stand-in/dht11 build/arm1176-package/dht11 \
    build/arm1176-package/dht11-any; do
    [ -x "$built" ] || { echo "bench: no $built: bash bench/run.sh --build builds it" >&2; exit 1; }
done
host=build/dev

# Instructions of a program's own sensor code (exclusive, so not the
# board's) over one standard reading, and its polls: a poll is one 1 us
# wait, counted in READ_FUNCTION, into which the capture is inlined.
own_and_polls() {  # PROGRAM READ_FUNCTION
    local out
    out=$work/reading-$(basename "$1").cg
    env -i DHT11_SIM_SEED=1 valgrind --tool=callgrind --callgrind-out-file="$out" "$1" 7 >/dev/null 2>&1
    callgrind_annotate --tree=calling --inclusive=no --threshold=100 "$out" 2>/dev/null | awk -v read="$2(" '
        function count(s) { gsub(/,/, "", s); return s + 0 }
        / \* .*sensor\/[a-z0-9_]+\.cpp:/ { own += count($1); in_read = index($0, ":" read) > 0; next }
        / \* / { in_read = 0 }
        in_read && /> .*delayMicroseconds \(/ { s = $0; sub(/.*delayMicroseconds \(/, "", s); sub(/x\).*/, "", s); waits = count(s) }
        END { print own, waits - 1 }'    # less the one 40 us wait of the start signal
}
read -r own polls < <(own_and_polls "$host/dht11-sim" dht11_read_val)
read -r any_own any_polls < <(own_and_polls "$host/dht11-any-sim" dht11_any_read_val)

# Start-up: a run whose GPIO set-up fails, whole process, against a C
# program that does nothing, built with the same flags. Address
# randomisation off: the loader's work varies a little with where it lands.
instructions() {
    env -i DHT11_SIM_SETUP_FAIL=access WIRINGPI_CODES=1 setarch -R valgrind --tool=callgrind --callgrind-out-file="$work/run.cg" "$@" >/dev/null 2>&1 || true
    callgrind_annotate "$work/run.cg" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(/,/, "", $1); print $1 }'
}
startup=$(instructions "$host/dht11-sim" 7)
startup_shared=$(instructions build/stand-in/dht11 7)
trivial=$(instructions "$host/bench_trivial")

# Peak resident memory. Address randomisation is turned off for these runs:
# with it, where the kernel's fault-around lands varies by a few pages.
peak_kb() {
    env -i "$@" setarch -R /usr/bin/time -o "$work/time.txt" -f %M "${run[@]}" >/dev/null 2>&1 || true
    tail -n 1 "$work/time.txt"
}
run=("$host/dht11-sim" 7); failed_kb=$(peak_kb DHT11_SIM_SETUP_FAIL=access WIRINGPI_CODES=1); reading_kb=$(peak_kb)
run=("$host/bench_trivial"); trivial_kb=$(peak_kb)
run=("$host/bench_trivial_print"); print_kb=$(peak_kb)

# The program on the Pi's exact core: its own code (text of the entry and
# sensor objects), the whole stripped executable, the newest glibc it needs.
pi=build/arm1176-package
arm_objects=("$pi"/CMakeFiles/dht11_core.dir/app/entry.cpp.o "$pi"/CMakeFiles/dht11_core.dir/sensor/*.o
    "$pi"/CMakeFiles/dht11.dir/app/main.cpp.o)
code_bytes=$(arm-linux-gnueabihf-size "${arm_objects[@]}" | awk 'NR > 1 { sum += $1 } END { print sum }')
arm-linux-gnueabihf-strip -o "$work/dht11.stripped" "$pi/dht11"
stripped_bytes=$(stat -c %s "$work/dht11.stripped")
arm-linux-gnueabihf-strip -o "$work/dht11-any.stripped" "$pi/dht11-any"
any_bytes=$(stat -c %s "$work/dht11-any.stripped")
arm-linux-gnueabihf-strip -o "$work/dht11-probe.stripped" "$pi/dht11-probe"
probe_bytes=$(stat -c %s "$work/dht11-probe.stripped")
glibc=$(readelf -V -W "$pi/dht11" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -uV | tail -n 1)
glibc_floor=$(sed -n 's/^DHT11_GLIBC_FLOOR:INTERNAL=//p' "$pi/CMakeCache.txt")  # cmake/glibc-floor.cmake
needed() { readelf -d "$1" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | paste -sd ' ' -; }

# The program's table: a row a figure, with its tolerance and goal as data.
rows=$work/program.rows
: >"$rows"
row() {  # FIGURE MEASURED TOLERANCE [GOAL LIMIT VALUE]: the goal judged on VALUE
    local goal=- kind=${4:--} limit=${5:-}
    [ $# -lt 4 ] || goal="$kind ${limit//|/, }"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$goal" "$kind" "${limit//|/ }" "${6:-}" >>"$rows"
}
ratio() { awk -v a="$1" -v b="$2" -v digits="${3:-3}" 'BEGIN { printf "%.*f", digits, a / b }'; }
per_poll=$(ratio "$own" "$polls" 2)
row 'own instructions per poll (x86-64, -O2)' "$own / $polls polls = $per_poll" exact 'at most' 10 "$per_poll"
any_per_poll=$(ratio "$any_own" "$any_polls" 2)
row 'own instructions per poll of dht11-any (x86-64, -O2)' "$any_own / $any_polls polls = $any_per_poll" exact \
    'at most' 10 "$any_per_poll"
# shellcheck disable=SC2016 # the backquotes are Markdown's
row 'start-up of dht11-sim, set-up failing, against `int main(void){return 0;}`' \
    "$startup / $trivial instructions = $(ratio "$startup" "$trivial")" '1 %'
row 'start-up of dht11 and the board as a second shared library, libwiringPi.so, against the same' \
    "$startup_shared / $trivial instructions = $(ratio "$startup_shared" "$trivial")" '1 %'
failed_ratio=$(ratio "$failed_kb" "$trivial_kb")
# Only the ratios: the kilobytes themselves follow which pages of the C
# library the machine's page cache holds, which a fresh Debian root and a
# long-used machine differ in widely; the ratios move far less.
row 'peak memory, set-up failing, against the same' "$failed_ratio" 'not held'
row 'peak memory of a whole reading, against a C program printing the same line' \
    "$(ratio "$reading_kb" "$print_kb")" 'not held'
# Sizes within a tolerance: a small change to the code passes CI without
# the bench rerun; growth beyond it shows.
row 'own code for the ARM1176 (text of entry and sensor objects)' "$code_bytes bytes" '10 %'
row 'dht11 for the ARM1176, stripped, whole file' "$stripped_bytes bytes" '5 %'
row 'dht11-any for the ARM1176, stripped, whole file' "$any_bytes bytes" '5 %'
row 'dht11-probe for the ARM1176, stripped, whole file' "$probe_bytes bytes" '5 %'
row 'newest glibc symbol version dht11 needs' "$glibc" exact 'version at most' "GLIBC_$glibc_floor" "$glibc"
row 'libraries dht11 needs at run time (ARM1176 build)' "$(needed "$pi/dht11")" exact \
    only 'libwiringPi.so|libc.so.6|ld-linux-armhf.so.3' "$(needed "$pi/dht11")"
row 'libraries dht11-sim needs at run time (host build)' "$(needed "$host/dht11-sim")" exact \
    only libc.so.6 "$(needed "$host/dht11-sim")"

{
    echo "$program_header"
    awk -F '\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$rows"
} >"$work/program.md"
case $mode in
    check)
        compare . "$work" program
        ;;
    print)
        cat "$work/program.md"
        echo; echo "bench: nothing written (bash bench/run.sh --write writes the docs)"
        ;;
    write)
        write_block docs/figures.md program "$work/program.md"
        cat "$work/program.md"
        bash bench/figures.sh write . "$host/dht11_docs" "$work/figures"
        bash bench/figures.sh plot . docs
        echo; echo "written: every block of README.md and docs/, docs/*.dat and docs/*.png"
        # Written as measured, the table can still miss a goal.
        compare . "$work" program
        ;;
esac
