#!/usr/bin/env bash
# How fast and how tight dht11 is, in figures that repeat from run to run:
# callgrind counts instructions, not seconds. Needs valgrind, GNU time,
# binutils for ARM, gnuplot and the suite's set-up (Debian: valgrind time
# binutils-arm-linux-gnueabihf gnuplot-nox; bash cmake/setup.sh suite).
#   bash bench/run.sh      prints the tables, writes docs/decode-window.png
#                          and docs/boards.png
set -euo pipefail
cd "$(dirname "$0")/.."
work=build/bench
mkdir -p "$work"

bash cmake/setup.sh suite >/dev/null
for preset in dev prodlink arm1176-package; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" >/dev/null
done
host=build/dev

# Instructions of the program's own sensor code (exclusive, so not the
# board's) over one standard reading, per poll: a poll is one 1 us wait.
env -i valgrind --tool=callgrind --callgrind-out-file="$work/reading.cg" "$host/dht11-sim" 7 >/dev/null 2>&1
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
    env -i DHT11_SIM_SETUP_FAIL=1 setarch -R valgrind --tool=callgrind --callgrind-out-file="$work/run.cg" "$@" >/dev/null 2>&1 || true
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
run=("$host/dht11-sim" 7); failed_kb=$(peak_kb DHT11_SIM_SETUP_FAIL=1); reading_kb=$(peak_kb)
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
needed() { readelf -d "$1" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | tr '\n' ' '; }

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf '\n| figure | measured | goal |\n|---|---|---|\n'
printf '| own instructions per poll (x86-64, -O2) | %s / %s polls = %s | at most 10 |\n' \
    "$own" "$polls" "$(awk -v a="$own" -v b="$polls" 'BEGIN { printf "%.2f", a / b }')"
printf '| start-up of dht11-sim, set-up failing, against `int main(void){return 0;}` | %s / %s instructions = %s | - |\n' \
    "$startup" "$trivial" "$(ratio "$startup" "$trivial")"
printf '| the same for dht11 and the board as a second shared library, libwiringPi.so | %s / %s instructions = %s | - |\n' \
    "$startup_shared" "$trivial" "$(ratio "$startup_shared" "$trivial")"
printf '| peak memory, set-up failing, against the same | %s / %s KiB = %s | at most 1.05 |\n' \
    "$failed_kb" "$trivial_kb" "$(ratio "$failed_kb" "$trivial_kb")"
printf '| peak memory of a whole reading, against a C program printing the same line | %s / %s KiB = %s | - |\n' \
    "$reading_kb" "$print_kb" "$(ratio "$reading_kb" "$print_kb")"
printf '| own code for the ARM1176 (text of entry and sensor objects) | %s bytes | under 1024 |\n' "$code_bytes"
printf '| dht11 for the ARM1176, stripped, whole file | %s bytes | - |\n' "$stripped_bytes"
printf '| dht11-probe for the ARM1176, stripped, whole file | %s bytes | - |\n' "$probe_bytes"
printf '| newest glibc symbol version dht11 needs | %s | at most GLIBC_2.28 |\n' "$glibc"
printf '| libraries dht11 needs at run time (ARM1176 build) | %s| glibc and wiringPi only |\n' "$(needed "$pi/dht11")"
printf '| libraries dht11-sim needs at run time (host build) | %s| libc only |\n' "$(needed "$host/dht11-sim")"
for sensor in datasheet measured any; do
    read -r low high < <(edges "$sensor")
    printf '| decode window: every reading right, %s sensor (spread 0.1 us; 200 frames a point, a fifth of them all ones or all zeros) | %s to %s us a poll | - |\n' "$sensor" "$low" "$high"
done
printf '| the high after the start low, delayMicroseconds(40) as it really lasts: every reading right (fixed polls of 2.5 us; 200 room-like frames a point) | up to %s us | - |\n' \
    "$(awk '!/^#/ && $2 != 100 { exit } !/^#/ { last = $1 } END { print last + 0 }' "$work/start-high.txt")"
printf '\nEach Pi as the board models it (published figures; not measured on hardware), 1000 seeded readings each of room-like frames (20-90 %%, 0.0-50.9 C):\n\n'
printf '| board | interrupt gaps | poll, mean (min-max) us | right %% | invalid %% | wrong but valid %% |\n|---|---|---|---|---|---|\n'
awk '!/^#/ { printf "| %s | %s | %s (%s-%s) | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8 }' "$work/boards.txt"
printf '\nReadings on a Pi 1 as modelled, each preemption 200 us, 1000 room-like readings a rate:\n\n'
printf '| preemptions per second | right %% | invalid %% | wrong but valid %% | share of wrong readings that passed the checksum %% |\n'
printf '|---|---|---|---|---|\n'
awk '!/^#/ { printf "| %d | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$work/preempt.txt"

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
