# hotfix: the banner, the version line and the installed hotfixes of the
# default machine (brief, then in full with backup directories and link dates).
step "$bin/hotfix" /L
step "$bin/hotfix" /L /F:5
