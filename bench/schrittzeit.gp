# Draws the step-timing benchmark's lateness picture. Called by
# ostrel_schrittzeit with
#   daten  its data file (run i: block 2i lateness over time, 2i+1 histogram)
#   bild   the PNG to write
#   laeufe run numbers to draw, blank-separated
#   titel  their names, blank-separated (a further word is a note)
#   rate   the rate shown, for the heading

set terminal pngcairo size 1200,900 font ",10"
set output bild
set multiplot layout 2,1 title sprintf("Step timing at %s: lateness of each clock edge", rate)
n = words(laeufe)

set title "Lateness over time (largest in each millisecond)"
set xlabel "time since the first edge [s]"
set ylabel "lateness [us]"
set logscale y
set yrange [0.1:*]
set grid
set key top right
plot for [i=1:n] daten index (2*word(laeufe, i)) using 1:($2 > 0.1 ? $2 : 0.1) \
     with points pt 7 ps 0.35 title word(titel, i)

set title "Histogram of the lateness"
set xlabel "lateness [us] (up to the bin's upper edge)"
set ylabel "edges"
set logscale xy
set xrange [0.1:*]
set yrange [0.8:*]
plot for [i=1:n] daten index (2*word(laeufe, i) + 1) using 1:($2 > 0 ? $2 : 1/0) \
     with steps title word(titel, i)
unset multiplot
