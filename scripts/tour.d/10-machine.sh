# ntsys: the machine every other tool works on, its drives and its system.
step "$bin/ntsys" info
step ls -l "$NT_ROOT/dosdevices"
