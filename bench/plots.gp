# The plots of docs/figures.md, drawn from the data beside them (written
# and checked by bench/figures.sh):
#   gnuplot -e "docs='docs'; out='docs'" bench/plots.gp
set terminal pngcairo size 800,600 font "sans,10"
set output out."/decode-window.png"
window = docs."/decode-window.dat"
# One panel a program, over the same polls (a log scale: dht11's window is
# narrow, dht11-any's wide), each sensor's curve and the default's window.
set multiplot layout 2,1 title "Readings right by fixed poll duration (200 frames a point, random and the extremes)"
set logscale x
set xrange [1:16]
set xtics (1, 1.5, 2, 3, 4, 5, 6, 8, 10, 12, 16)
set yrange [0:105]
set ylabel "% of readings right"
set key below horizontal
do for [program = 0:1] {
    set title (program == 0 ? "dht11 (a fixed threshold of 16 polls)" : "dht11-any (each bit against its own low)")
    if (program == 1) { set xlabel "poll duration (us): one line read plus a 1 us wait"; unset key }
    plot window index 0 using 1:(column(2 + 3 * program)) with linespoints pt 7 ps 0.4 lw 2 title "datasheet sensor", \
         window index 0 using 1:(column(3 + 3 * program)) with linespoints pt 5 ps 0.4 lw 2 title "measured sensor", \
         window index 0 using 1:(column(4 + 3 * program)) with lines lw 2 dashtype 3 title "either (the board's default)", \
         window index (1 + program) with lines dashtype 2 lc "gray40" title "every reading right (the default)"
}
unset multiplot
unset logscale x
unset xtics
set xtics
unset xlabel

set terminal pngcairo size 1100,400 font "sans,10"
set output out."/boards.png"
set title "dht11 and dht11-any on each Raspberry Pi, as modelled from published figures (1000 room-like readings each)"
set ylabel "% of readings"
set autoscale x
set yrange [0:105]
set style data histograms
set style histogram rowstacked
set style fill solid 0.8 border -1
set boxwidth 0.6
set key top outside horizontal
set bmargin 4
boards = docs."/boards.dat"
plot newhistogram "dht11" offset 0,-1.2, \
     boards index 0 using 2:xtic(1) title "right" lc "dark-green", \
     "" index 0 using 3 title "Invalid Data!!" lc "orange-red", \
     "" index 0 using 4 title "wrong, passed checksum" lc "gray30", \
     newhistogram "dht11-any" offset 0,-1.2, \
     "" index 0 using 5:xtic(1) notitle lc "dark-green", \
     "" index 0 using 6 notitle lc "orange-red", \
     "" index 0 using 7 notitle lc "gray30"
