#!/bin/sh
# That the tool writes to the console through its two console units alone, whatever its code's
# spelling: of its objects, only cli/console.cpp's and mtf/console.cpp's need, by nm's word, a
# standard stream, a call that writes to one of its own accord, or a write to a descriptor; and
# each of those two does. Each way to write of console_ways.cpp, compiled by the tool's compiler,
# must be seen so, or the test could not tell.
#
#   console_writers.sh NM CXX OBJECT...
set -u
nm=$1 cxx=$2
shift 2
console='^(__imp_)?(stdout|stderr|_IO_2_1_std(out|err)_|__acrt_iob_func|__iob_func|_iob|_ZSt[45]w?c(out|err|log)'
console="$console|puts|v?printf|putchar(_unlocked)?|perror|psignal|psiginfo|__v?printf_chk|__mingw_v?printf"
console="$console|_?write|writev|v?dprintf|__v?dprintf_chk|GetStdHandle|WriteConsole[AW])$"
status=0

# 0 where the object needs the console, 1 where it does not, 2 where nm cannot tell.
needs_the_console() {
    symbols=$("$nm" -u "$1") || return 2
    printf '%s\n' "$symbols" | awk '{ print $NF }' | grep -Eq "$console"
}

units=0
for object in "$@"; do
    case $object in
    */cli/console.cpp.o* | */mtf/console.cpp.o*) unit=yes units=$((units + 1)) ;;
    *) unit=no ;;
    esac
    needs_the_console "$object"
    case $?,$unit in
    0,no) echo "$object writes to the console past the console units"; status=1 ;;
    1,yes) echo "$object is a console unit, but needs nothing that writes to the console"; status=1 ;;
    2,*) echo "nm cannot read $object"; status=1 ;;
    esac
done
[ "$units" -eq 2 ] || { echo "the objects hold $units console units, not cli's and mtf's"; status=1; }

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM
way=1
while "$cxx" -std=c++17 -O2 -DWAY="$way" -c "$(dirname "$0")/console_ways.cpp" -o "$scratch/way.o" 2>"$scratch/errors"; do
    needs_the_console "$scratch/way.o" || { echo "way $way of console_ways.cpp is not seen to write"; status=1; }
    way=$((way + 1))
done
if ! grep -q 'no such way' "$scratch/errors" || [ "$way" -eq 1 ]; then
    cat "$scratch/errors"
    status=1
fi
exit "$status"
