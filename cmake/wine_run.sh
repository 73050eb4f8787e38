#!/bin/sh
# Runs a Windows program under Wine, in the environment that the caller set, with a server that
# stays a minute after its last program has ended. Test programs started one after another
# would otherwise meet a server that is just shutting down, and fail in Wine's own connection to
# it ("wine client error: ... connection reset by peer"). The server gets no stream of the
# caller's, which it would hold open for that minute.
#   wine_run.sh WINESERVER WINE PROGRAM [ARGUMENT...]
server=$1 wine=$2
shift 2
# Refused where a server of the prefix runs already: one started here, which serves as well.
"$server" -p60 </dev/null >/dev/null 2>&1
exec "$wine" "$@"
