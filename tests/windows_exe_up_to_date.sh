#!/bin/sh
# Brings the Windows build in BUILD_DIR up to date, so that the black-box cases under Wine run its
# vksnd.exe as the sources stand.
#   tests/windows_exe_up_to_date.sh CMAKE BUILD_DIR
set -eu
"$1" --build "$2" ||
  { echo "no Windows build to bring up to date in $2: make it with cmake --workflow --preset win"; exit 1; }
