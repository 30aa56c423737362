# hotfix /V and /R: the sample hotfix verified, then removed again; after the
# restart the machine's files are the originals.
step "$bin/hotfix" /V TOUR1
step "$bin/hotfix" /R TOUR1
step "$bin/ntsys" restart
step ls "$tour_sys"
step cat "$tour_sys/tourlib.dll"
