#!/bin/sh
# Runs the fuzzer for VKSND_FUZZ_SECONDS (120 unless set), read when the test runs.
#   fuzz/fuzz_bounded.sh FUZZER [OPTION...] [CORPUS...]
set -eu
exec "$@" -max_total_time="${VKSND_FUZZ_SECONDS:-120}"
