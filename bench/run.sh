#!/usr/bin/env bash
# How fast and how tight dht11 is, in figures that repeat from run to run:
# callgrind counts instructions, not seconds. Needs valgrind, GNU time,
# binutils for ARM and the suite's set-up (bash cmake/setup.sh suite);
# gnuplot (gnuplot-nox) for the plots.
#   bash bench/run.sh          measures, writes the tables into docs/figures.md
#                              and README.md, draws docs/decode-window.png and
#                              docs/boards.png
#   bash bench/run.sh --check  measures, and fails where a committed table
#                              differs from the measure beyond its tolerance
#                              (the bench test, `ctest --preset bench`)
# Tolerances: instruction counts of our own code, sizes and every figure of
# the simulated board are exact; a whole process's start-up instructions
# (the system's loader and libc, which vary a little with the machine)
# within 1 %; peak memory (the kernel's page faults) within 10 %.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=write
[ "${1:-}" != --check ] || mode=check
work=build/bench
mkdir -p "$work"

if [ "$mode" = write ]; then
    bash cmake/setup.sh suite >/dev/null
    for preset in dev prodlink arm1176-package; do
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" >/dev/null
    done
fi
# The check measures the builds as they are (the workflows build them).
for built in build/dev/dht11-sim build/dev/dht11_window build/prodlink/dht11 build/arm1176-package/dht11; do
    [ -x "$built" ] || { echo "bench: no $built: build the dev, prodlink and arm1176-package presets first" >&2; exit 1; }
done
host=build/dev

# Instructions of the program's own sensor code (exclusive, so not the
# board's) over one standard reading, per poll: a poll is one 1 us wait.
env -i DHT11_SIM_SEED=1 valgrind --tool=callgrind --callgrind-out-file="$work/reading.cg" "$host/dht11-sim" 7 >/dev/null 2>&1
read -r own polls < <(callgrind_annotate --tree=calling --inclusive=no --threshold=100 "$work/reading.cg" 2>/dev/null | awk '
    function count(s) { gsub(/,/, "", s); return s + 0 }
    / \* .*sensor\/[a-z0-9_]+\.cpp:/ { own += count($1); in_read = /dht11_read_val/ ; next }
    / \* / { in_read = 0 }
    in_read && /> .*delayMicroseconds \(/ { s = $0; sub(/.*delayMicroseconds \(/, "", s); sub(/x\).*/, "", s); waits = count(s) }
    END { print own, waits - 1 }')    # less the one 40 us wait of the start signal

# Start-up: a run whose GPIO set-up fails, whole process, against a C
# program that does nothing, built with the same flags. Address
# randomisation off: the loader's work varies a little with where it lands.
instructions() {
    env -i DHT11_SIM_SETUP_FAIL=access WIRINGPI_CODES=1 setarch -R valgrind --tool=callgrind --callgrind-out-file="$work/run.cg" "$@" >/dev/null 2>&1 || true
    callgrind_annotate "$work/run.cg" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(/,/, "", $1); print $1 }'
}
startup=$(instructions "$host/dht11-sim" 7)
startup_shared=$(instructions build/prodlink/dht11 7)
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
arm-linux-gnueabihf-strip -o "$work/dht11-probe.stripped" "$pi/dht11-probe"
probe_bytes=$(stat -c %s "$work/dht11-probe.stripped")
glibc=$(readelf -V -W "$pi/dht11" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -uV | tail -n 1)
glibc_floor=$(sed -n 's/^DHT11_GLIBC_FLOOR:INTERNAL=//p' "$pi/CMakeCache.txt")  # cmake/glibc-floor.cmake
needed() { readelf -d "$1" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | paste -sd ' ' -; }

# Each Pi as modelled, the decode window for each kind of sensor, and
# readings against preemption on a Pi 1.
"$host/dht11_window" boards >"$work/boards.txt"
for sensor in any datasheet measured; do
    "$host/dht11_window" window "$sensor" >"$work/window-$sensor.txt"
done
"$host/dht11_window" preempt >"$work/preempt.txt"
"$host/dht11_window" start-high >"$work/start-high.txt"
# The widest run of polls around 2.5 us at which every reading is right.
edges() {
    awk '!/^#/ { right[NR] = ($2 == 100); poll[NR] = $1; if ($1 == 2.5) mid = NR }
        END { low = mid; while (right[low - 1]) low--; high = mid; while (right[high + 1]) high++
              print poll[low], poll[high] }' "$work/window-$1.txt"
}

# The tables, one file a table, each the body of a block of docs/figures.md
# or README.md between `<!-- bench: NAME -->` and `<!-- end bench -->`.
blocks=$work/blocks
rm -rf "$blocks" && mkdir -p "$blocks"
ratio() { awk -v a="$1" -v b="$2" -v digits="${3:-3}" 'BEGIN { printf "%.*f", digits, a / b }'; }
{
    printf '| figure | measured | goal |\n|---|---|---|\n'
    printf '| own instructions per poll (x86-64, -O2) | %s / %s polls = %s | at most 10 |\n' "$own" "$polls" "$(ratio "$own" "$polls" 2)"
    printf '| start-up of dht11-sim, set-up failing, against `int main(void){return 0;}` | %s / %s instructions = %s | - |\n' \
        "$startup" "$trivial" "$(ratio "$startup" "$trivial")"
    printf '| start-up of dht11 and the board as a second shared library, libwiringPi.so, against the same | %s / %s instructions = %s | - |\n' \
        "$startup_shared" "$trivial" "$(ratio "$startup_shared" "$trivial")"
    printf '| peak memory, set-up failing, against the same | %s / %s KiB = %s | at most 1.05 |\n' \
        "$failed_kb" "$trivial_kb" "$(ratio "$failed_kb" "$trivial_kb")"
    printf '| peak memory of a whole reading, against a C program printing the same line | %s / %s KiB = %s | - |\n' \
        "$reading_kb" "$print_kb" "$(ratio "$reading_kb" "$print_kb")"
    printf '| own code for the ARM1176 (text of entry and sensor objects) | %s bytes | under 1024 |\n' "$code_bytes"
    printf '| dht11 for the ARM1176, stripped, whole file | %s bytes | - |\n' "$stripped_bytes"
    printf '| dht11-probe for the ARM1176, stripped, whole file | %s bytes | - |\n' "$probe_bytes"
    printf '| newest glibc symbol version dht11 needs | %s | at most GLIBC_%s |\n' "$glibc" "$glibc_floor"
    printf '| libraries dht11 needs at run time (ARM1176 build) | %s | glibc and wiringPi only |\n' "$(needed "$pi/dht11")"
    printf '| libraries dht11-sim needs at run time (host build) | %s | libc only |\n' "$(needed "$host/dht11-sim")"
} >"$blocks/program"
{
    printf '| sensor | every reading right |\n|---|---|\n'
    for sensor in datasheet measured any; do
        read -r low high < <(edges "$sensor")
        label=$sensor
        [ "$sensor" != any ] || label="any (the board's default)"
        printf '| %s | %s to %s µs a poll |\n' "$label" "$low" "$high"
    done
} >"$blocks/window"
start_high_max=$(awk '!/^#/ && $2 != 100 { exit } !/^#/ { last = $1 } END { print last + 0 }' "$work/start-high.txt")
{
    printf '| the high lasts | right %% | invalid %% | wrong but valid %% |\n|---|---|---|---|\n'
    awk -v max="$start_high_max" '!/^#/ && ($1 + 0 == 40 || $1 + 0 == max || $1 + 0 == max + 1 || $1 % 10 == 0 && $1 > max) {
        printf "| %d µs | %s | %s | %s |\n", $1, $2, $3, $4 }' "$work/start-high.txt"
} >"$blocks/start-high"
{
    printf '| board | interrupt gaps | poll, mean (min-max) µs | right %% | invalid %% | wrong but valid %% |\n|---|---|---|---|---|---|\n'
    awk '!/^#/ { gsub(/,/, ", ", $1); printf "| %s | %s | %s (%s-%s) | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8 }' "$work/boards.txt"
} >"$blocks/boards"
{
    printf '| preemptions per second | right %% | invalid %% | wrong but valid %% | share of wrong readings that passed the checksum %% |\n'
    printf '|---|---|---|---|---|\n'
    awk '!/^#/ { printf "| %d | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$work/preempt.txt"
} >"$blocks/preempt"
# The README's table: each board with its interrupt gaps, by its owner's names.
{
    printf '| board | poll, mean | right | `Invalid Data!!` | wrong but valid | what to expect |\n|---|---|---|---|---|---|\n'
    awk '!/^#/ && $2 == "with" {
        split("pi1=Pi 1 (A, B, A+, B+);zero=Zero, Zero W;pi2=Pi 2;pi3,zero2,cm3=Pi 3, Zero 2 W, Compute Module 3;" \
              "pi4,pi400,cm4=Pi 4, Pi 400, Compute Module 4 (64-bit kernel);" \
              "pi4-32=Pi 4, Pi 400, Compute Module 4 (32-bit kernel);pi5=Pi 5", boards, ";")
        name = $1
        for (i in boards) { split(boards[i], pair, "="); if (pair[1] == $1) name = pair[2] }
        expect = $6 + 0 == 100 ? "works" ($1 == "pi1" ? ": the program\x27s target" : "") : $7 + 0 == 100 ? "`Invalid Data!!` every time" : "borderline: retry, and compare two readings"
        printf "| %s | %s µs | %s %% | %s %% | %s %% | %s |\n", name, $3, $6 + 0, $7 + 0, $8 + 0, expect }' "$work/boards.txt"
} >"$blocks/readme-boards"

# The probe judges a board by the default sensor's window, and by the start
# high that hides no answer: both must be what the sweeps find.
read -r low high < <(edges any)
probe=$("$host/dht11-probe-sim" 7 || true)
grep -qF "polls that decode:     $low to $high us;" <<<"$probe" ||
    { echo "bench: the sweep finds polls of $low to $high us decode; the probe says: $(grep 'polls that decode' <<<"$probe")" \
        "(window_low_us, window_high_us in app/probe.cpp)" >&2; exit 1; }
grep -qF "hidden after $start_high_max)" <<<"$probe" ||
    { echo "bench: the sweep finds every reading right up to $start_high_max us of start high; the probe says:" \
        "$(grep 'delayMicroseconds(40)' <<<"$probe") (start_high_max_us in app/probe.cpp)" >&2; exit 1; }

# Each block as committed, from its file.
committed() {  # FILE NAME
    awk -v name="$2" '$0 == "<!-- end bench -->" { inside = 0 } inside { print } $0 == "<!-- bench: " name " -->" { inside = 1 }' "$1"
}
block_file() { [ "$1" = readme-boards ] && echo README.md || echo docs/figures.md; }
names="program window start-high boards preempt readme-boards"

if [ "$mode" = check ]; then
    # Row by row, cell by cell: the words the same, each number within its
    # row's tolerance.
    drift=0
    for name in $names; do
        file=$(block_file "$name")
        committed "$file" "$name" >"$blocks/$name.committed"
        [ -s "$blocks/$name.committed" ] || { echo "bench: $file has no block $name" >&2; drift=1; continue; }
        awk -v file="$file" -v name="$name" '
            function numbers(line, out,   n) {
                n = 0
                while (match(line, /[0-9]+(\.[0-9]+)?/)) { out[++n] = substr(line, RSTART, RLENGTH) + 0; line = substr(line, RSTART + RLENGTH) }
                return n
            }
            function words(line) { gsub(/[0-9]+(\.[0-9]+)?/, "#", line); return line }
            NR == FNR { now[FNR] = $0; rows = FNR; next }
            {
                was = $0; is = now[FNR]
                tolerance = was ~ /peak memory/ ? 0.10 : was ~ /start-up/ ? 0.01 : 0
                bad = words(was) != words(is)
                if (!bad) {
                    n = numbers(was, a); numbers(is, b)
                    for (i = 1; i <= n; i++) {
                        limit = tolerance * (a[i] > b[i] ? a[i] : b[i])
                        if ((a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]) > limit) bad = 1
                    }
                }
                if (bad) { printf "bench: %s (%s) says\n    %s\n  the bench measures\n    %s\n", file, name, was, is; drift = 1 }
            }
            END {
                if (FNR != rows) { printf "bench: %s (%s) has %d rows, the bench %d\n", file, name, FNR, rows; drift = 1 }
                exit drift
            }' "$blocks/$name" "$blocks/$name.committed" >&2 || drift=1
    done
    if [ "$drift" -ne 0 ]; then
        echo "bench: the committed figures differ from the measure; bash bench/run.sh rewrites them" >&2
        exit 1
    fi
    echo "bench: every table in docs/figures.md and README.md holds (window $low to $high us, start high up to $start_high_max us)"
    exit 0
fi

for name in $names; do
    file=$(block_file "$name")
    grep -qxF "<!-- bench: $name -->" "$file" || { echo "bench: $file has no block $name" >&2; exit 1; }
    awk -v name="$name" -v body="$blocks/$name" '
        $0 == "<!-- end bench -->" && inside { inside = 0 }
        !inside { print }
        $0 == "<!-- bench: " name " -->" { inside = 1; while ((getline line < body) > 0) print line }' "$file" >"$file.new"
    mv "$file.new" "$file"
done
cat "$blocks/program"
echo; echo "tables written: docs/figures.md README.md"

if command -v gnuplot >/dev/null; then
    gnuplot <<PLOT
set terminal pngcairo size 800,420 font "sans,10"
set output "docs/decode-window.png"
set title "dht11: readings right by fixed poll duration (200 frames a point, random and the extremes)"
set xlabel "poll duration (us): one line read plus a 1 us wait"
set ylabel "% of readings right"
set xrange [1:5]
set yrange [0:105]
set key below horizontal
set arrow from 1.75, graph 0 to 1.75, graph 1 nohead dashtype 2 lc "gray40"
set arrow from 4.12, graph 0 to 4.12, graph 1 nohead dashtype 2 lc "gray40"
set label "datasheet's edges\n28/16 and 70/17" at 4.15, 55 tc "gray40"
plot "$work/window-datasheet.txt" using 1:2 with linespoints pt 7 ps 0.5 lw 2 title "datasheet sensor", \
     "$work/window-measured.txt" using 1:2 with linespoints pt 5 ps 0.5 lw 2 title "measured sensor", \
     "$work/window-any.txt" using 1:2 with lines lw 2 dashtype 3 title "either (the board's default)"
PLOT
    awk '!/^#/ && $2 == "with" { print $1, $6, $7, $8 }' "$work/boards.txt" >"$work/boards-plot.txt"
    gnuplot <<PLOT
set terminal pngcairo size 960,380 font "sans,10"
set output "docs/boards.png"
set title "dht11 on each Raspberry Pi, as modelled from published figures (1000 room-like readings each)"
set ylabel "% of readings"
set yrange [0:105]
set style data histograms
set style histogram rowstacked
set style fill solid 0.8 border -1
set boxwidth 0.6
set key below horizontal
plot "$work/boards-plot.txt" using 2:xtic(1) title "right" lc "dark-green", \
     "" using 3 title "Invalid Data!!" lc "orange-red", \
     "" using 4 title "wrong, passed checksum" lc "gray30"
PLOT
    echo; echo "plots: docs/decode-window.png docs/boards.png"
fi
