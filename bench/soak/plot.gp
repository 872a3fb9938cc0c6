# The soak's figures over time, four panels in one small picture.
#   gnuplot -e "csv='soak.csv'; png='soak.png'" plot.gp
set terminal pngcairo size 900,720 font "sans,9"
set output png
set datafile separator ","
set key below horizontal
set grid
set xlabel "minute"
set multiplot layout 2,2 title "Tavrel soak: film looping, a click every 5 s, a pop-up every 30 s, page process killed every 3 min, a download every 5 min"
set title "memory (MiB)"
plot csv using "minute":"tree_uss_mib" with linespoints title "tree USS", \
     csv using "minute":(column("tree_private_dirty_mib")) with linespoints title "of it written (private dirty)", \
     csv using "minute":"tree_pss_mib" with linespoints title "tree PSS", \
     csv using "minute":"ui_rss_mib" with linespoints title "UI process RSS"
set title "open descriptors, session bus connections"
plot csv using "minute":"tree_fds" with linespoints title "tree's descriptors", \
     csv using "minute":"ui_fds" with linespoints title "UI process's descriptors", \
     csv using "minute":"bus_connections" with linespoints title "session bus connections"
set title "threads"
plot csv using "minute":"tree_threads" with linespoints title "tree", \
     csv using "minute":"ui_threads" with linespoints title "UI process"
set title "toplevel windows, processes, sound streams"
set yrange [0:*]
set offsets 0, 0, 1, 0
plot csv using "minute":"toplevels_mapped" with linespoints title "mapped toplevels", \
     csv using "minute":"toplevels_all" with linespoints title "all toplevels", \
     csv using "minute":"processes" with linespoints title "processes in the tree", \
     csv using "minute":"sound_streams" with linespoints title "sound streams"
unset multiplot
