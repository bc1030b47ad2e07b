#!/usr/bin/env bash
# How fast and how tight dht11 is, in figures that repeat from run to run:
# callgrind counts instructions, not seconds. Needs valgrind, GNU time,
# binutils, the ARM cross compiler and gnuplot (Debian: valgrind time
# binutils g++-arm-linux-gnueabihf gnuplot-nox).
#   bash bench/run.sh      prints the table, writes docs/decode-window.png
set -euo pipefail
cd "$(dirname "$0")/.."
work=build/bench
mkdir -p "$work"

for preset in dev prodlink armv6 armv6-prodlink; do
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
# program that does nothing, built with the same flags.
instructions() {
    env -i DHT11_SIM_SETUP_FAIL=1 valgrind --tool=callgrind --callgrind-out-file="$work/run.cg" "$@" >/dev/null 2>&1 || true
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

# The program's own code on the target: text of the entry and sensor objects.
arm_objects=(build/armv6/CMakeFiles/dht11_core.dir/*/*.o build/armv6/CMakeFiles/dht11-sim.dir/app/main.cpp.o)
code_bytes=$(arm-linux-gnueabihf-size "${arm_objects[@]}" | awk 'NR > 1 { sum += $1 } END { print sum }')
needed() { readelf -d "$1" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | tr '\n' ' '; }

# The decode window, and readings against preemption at the default poll.
"$host/dht11_window" window >"$work/window.txt"
"$host/dht11_window" preempt >"$work/preempt.txt"
read -r low high < <(awk '!/^#/ && $1 <= 2.5 && $2 < 100 { low = "" }
    !/^#/ && $2 == 100 && low == "" { low = $1 }
    !/^#/ && $2 == 100 && $1 >= 2.5 { high = $1 }
    !/^#/ && $2 < 100 && $1 > 2.5 && high != "" { done = 1 }
    END { print low, high }' "$work/window.txt")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf '\n| figure | measured | goal |\n|---|---|---|\n'
printf '| own instructions per poll (x86-64, -O2) | %s / %s polls = %s | at most 10 |\n' \
    "$own" "$polls" "$(awk -v a="$own" -v b="$polls" 'BEGIN { printf "%.2f", a / b }')"
printf '| start-up of dht11-sim, set-up failing, against `int main(void){return 0;}` | %s / %s instructions = %s | at most 1.05 |\n' \
    "$startup" "$trivial" "$(ratio "$startup" "$trivial")"
printf '| the same for dht11 and the board as a second shared library, libwiringPi.so | %s / %s instructions = %s | - |\n' \
    "$startup_shared" "$trivial" "$(ratio "$startup_shared" "$trivial")"
printf '| peak memory, set-up failing, against the same | %s / %s KiB = %s | at most 1.05 |\n' \
    "$failed_kb" "$trivial_kb" "$(ratio "$failed_kb" "$trivial_kb")"
printf '| peak memory of a whole reading, against a C program printing the same line | %s / %s KiB = %s | - |\n' \
    "$reading_kb" "$print_kb" "$(ratio "$reading_kb" "$print_kb")"
printf '| own code for ARMv6 (text of entry and sensor objects) | %s bytes | under 1024 |\n' "$code_bytes"
printf '| libraries dht11 needs at run time (ARMv6 build) | %s| libc and wiringPi only |\n' \
    "$(needed build/armv6-prodlink/dht11)"
printf '| libraries dht11-sim needs at run time (host build) | %s| libc only |\n' "$(needed "$host/dht11-sim")"
printf '| decode window, every reading right (spread 0.1 us) | %s to %s us a poll | thresholds predict 1.75 to 4.12 |\n' \
    "$low" "$high"
printf '\nReadings at the default 2.5 us a poll, each preemption 200 us:\n\n'
printf '| preemptions per second | right %% | invalid %% | wrong but valid %% | share of wrong readings that passed the checksum %% |\n'
printf '|---|---|---|---|---|\n'
awk '!/^#/ { printf "| %d | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$work/preempt.txt"

if command -v gnuplot >/dev/null; then
    gnuplot <<PLOT
set terminal pngcairo size 800,420 font "sans,10"
set output "docs/decode-window.png"
set title "dht11: readings by poll duration (200 seeded random frames a point)"
set xlabel "poll duration (us): one line read plus a 1 us wait"
set ylabel "% of readings"
set xrange [1:5]
set yrange [0:105]
set key below horizontal
set arrow from 1.75, graph 0 to 1.75, graph 1 nohead dashtype 2 lc "gray40"
set arrow from 4.12, graph 0 to 4.12, graph 1 nohead dashtype 2 lc "gray40"
set arrow from 2.5, graph 0 to 2.5, graph 1 nohead dashtype 3 lc "dark-green"
set label "predicted edges\n28/16 and 70/17" at 4.15, 55 tc "gray40"
set label "board default" at 2.55, 55 tc "dark-green"
plot "$work/window.txt" using 1:2 with linespoints pt 7 ps 0.5 lw 2 title "right", \
     "" using 1:3 with lines lw 2 title "Invalid Data!!", \
     "" using 1:4 with lines lw 2 title "wrong, passed checksum"
PLOT
    echo; echo "plot: docs/decode-window.png"
fi
