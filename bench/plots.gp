# The plots of docs/figures.md, drawn from the data beside them (written
# and checked by bench/figures.sh):
#   gnuplot -e "docs='docs'; out='docs'" bench/plots.gp
set terminal pngcairo size 800,420 font "sans,10"
set output out."/decode-window.png"
set title "dht11: readings right by fixed poll duration (200 frames a point, random and the extremes)"
set xlabel "poll duration (us): one line read plus a 1 us wait"
set ylabel "% of readings right"
set xrange [1:5]
set yrange [0:105]
set key below horizontal
window = docs."/decode-window.dat"
plot window index 0 using 1:2 with linespoints pt 7 ps 0.5 lw 2 title "datasheet sensor", \
     window index 0 using 1:3 with linespoints pt 5 ps 0.5 lw 2 title "measured sensor", \
     window index 0 using 1:4 with lines lw 2 dashtype 3 title "either (the board's default)", \
     window index 1 with lines dashtype 2 lc "gray40" title "every reading right (the default)"

set terminal pngcairo size 960,380 font "sans,10"
set output out."/boards.png"
set title "dht11 on each Raspberry Pi, as modelled from published figures (1000 room-like readings each)"
unset xlabel
set ylabel "% of readings"
set autoscale x
set yrange [0:105]
set style data histograms
set style histogram rowstacked
set style fill solid 0.8 border -1
set boxwidth 0.6
boards = docs."/boards.dat"
plot boards index 0 using 2:xtic(1) title "right" lc "dark-green", \
     "" index 0 using 3 title "Invalid Data!!" lc "orange-red", \
     "" index 0 using 4 title "wrong, passed checksum" lc "gray30"
