#!/bin/sh
# Runs a Windows program under Wine, in the environment that the caller set, with a server that
# stays a minute after its last program has ended. Test programs started one after another
# would otherwise meet a server that is just shutting down, and fail in Wine's own connection to
# it ("wine client error: ... connection reset by peer").
#   wine_run.sh WINESERVER WINE PROGRAM [ARGUMENT...]
server=$1 wine=$2
shift 2
# Where no server runs yet, it is started, and Wine's services with it by a first program, with no
# stream of the caller's, which they would hold open for that minute; one caller at a time, so
# that no other program starts the services meanwhile. Nor do they get the lock's descriptor,
# which would hold the lock as long.
{
  flock 9
  if "$server" -p60 9>&-; then "$wine" cmd /c exit 9>&-; fi
} 9>"$WINEPREFIX/.server-start" </dev/null >/dev/null 2>&1
exec "$wine" "$@"
