#!/bin/sh
# The configure's refusals of a standard: 14, earlier than the tool's, always; 26 where the
# compiler has no -std=c++26, which it must then name, and nowhere else.
#   tests/configure_standard.sh CMAKE SOURCE_DIR CXX
set -eu
cmake=$1 source=$2 cxx=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
configure() {
  "$cmake" -S "$source" -B "$scratch/build-$1" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF \
    -DVKSND_CXX_STANDARD="$1" >"$scratch/$1.log" 2>&1
}
refused_with() {
  if configure "$1"; then
    echo "VKSND_CXX_STANDARD=$1 configured"
    exit 1
  fi
  grep -qF "$2" "$scratch/$1.log" || { cat "$scratch/$1.log"; echo "refused without \"$2\""; exit 1; }
}
refused_with 14 "is not 17 or a later standard"
if echo 'int main() {}' | "$cxx" -std=c++26 -x c++ -fsyntax-only - 2>/dev/null; then
  configure 26 || { cat "$scratch/26.log"; echo "VKSND_CXX_STANDARD=26 refused by a compiler that has it"; exit 1; }
  echo "14 refused; 26 configured, which $cxx has"
else
  refused_with 26 "has no -std=c++26"
  echo "14 refused; 26 refused, which $cxx has not"
fi
