#!/bin/sh
# Makes the cross build's Wine prefix, in the environment that the caller set, with drive q: a
# CD-ROM drive. What Wine says meanwhile goes into LOG, and is shown only where a step fails:
# where the machine has only Wine's 64-bit half, wineboot's lines about the 32-bit programs that
# it cannot start, which a 64-bit console program needs none of, and reg's line of success, in
# the prefix's code page 932.
#   wine_prefix.sh LOG WINEBOOT WINE WINESERVER
set -u
log=$1 wineboot=$2 wine=$3 wineserver=$4
if ! { "$wineboot" -i && "$wine" reg add 'HKLM\Software\Wine\Drives' /v q: /t REG_SZ /d cdrom /f &&
  "$wineserver" -w; } >"$log" 2>&1; then
  cat "$log"
  echo "making the Wine prefix failed: Wine's own lines are above, and in $log"
  exit 1
fi
