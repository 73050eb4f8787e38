#!/usr/bin/env bash
# Checks a release as its users' tools read it, against what a third party would expect of it from
# the sources and the machine that built it, and stops at its first fault with a message of its own.
#   release_archive_tests.sh CACHE CXX ZIP LINKED_EXE [UNRECORDED...]
# CACHE is the build's CMakeCache.txt, which names the sources, objdump, zip and cmake; CXX its
# compiler; LINKED_EXE vksnd.exe as linked; UNRECORDED the VKSND_ options that the record leaves
# out. The time of the sources is SOURCE_DATE_EPOCH where set, else, where the sources are the top
# of a git checkout, its commit's committer time, else 1980-01-01.
set -euo pipefail
cache=$1 cxx=$2 zip=$3 linked_exe=$4
shift 4
unrecorded=("$@")
zip_name=${zip##*/}
record=${zip%.zip}.buildinfo

fail() {
  printf 'release check: %s\n' "$*"
  exit 1
}
expect() { [ "$2" = "$3" ] || fail "$1: $2, not $3"; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
# The packages whose files reach the zip: the compiler, the start files and libraries that the link
# takes in (as the compiler driver names them), the binutils that strip and link, zip and cmake;
# at dpkg's versions, one "name (= version)" a line, all but the last ended by a comma.
build_depends() {
  local linked=("$cxx" "$objdump" "$zip_program" "$cmake_program") link argument library files packages
  read -r -a link < <("$cxx" -static '-###' vksnd.o -o vksnd.exe 2>&1 | grep collect2)
  for argument in "${link[@]}"; do
    argument=${argument//\"/}
    case $argument in
      /*.o) linked+=("$argument") ;;
      -l*)
        library=$("$cxx" -print-file-name="lib${argument#-l}.a")
        [[ $library != /* ]] || linked+=("$library")
        ;;
    esac
  done
  # One dpkg-query for all the files, and one for the versions: each call reads dpkg's database.
  mapfile -t files < <(realpath "${linked[@]}" | sort -u)
  mapfile -t packages < <(dpkg-query -S "${files[@]}" 2>/dev/null | grep -v '^diversion ' | sed 's/[,:].*//' | LC_ALL=C sort -u)
  if [ ${#packages[@]} -eq 0 ]; then
    echo " unknown (dpkg does not know the tools)"
    return
  fi
  dpkg-query -W -f='${Package} (= ${Version})\n' "${packages[@]}" | LC_ALL=C sort | sed 's/^/ /; $!s/$/,/'
}
# The time as ctime() prints it, as zipdetails and objdump do, its runs of spaces as one.
ctime_text() { TZ=UTC0 date -d "@$1" '+%a %b %e %H:%M:%S %Y' | tr -s ' '; }

source_dir=$(cached CMAKE_HOME_DIRECTORY)
objdump=$(cached CMAKE_OBJDUMP)
zip_program=$(cached ZIP_PROGRAM)
cmake_program=$(cached CMAKE_COMMAND)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# What the sources say, as git tells it.
epoch=315532800 origin="no git checkout" commit="none (the sources are not a git checkout)"
if [ "$(git -C "$source_dir" rev-parse --show-prefix 2>/dev/null || echo none)" = "" ]; then
  epoch=$(git -C "$source_dir" log -1 --format=%ct)
  origin="the commit"
  commit=$(git -C "$source_dir" rev-parse HEAD)
  [ -z "$(git -C "$source_dir" status --porcelain)" ] ||
    commit+=" (with uncommitted changes: not the release of that commit)"
fi
if [ -n "${SOURCE_DATE_EPOCH+set}" ]; then
  epoch=$SOURCE_DATE_EPOCH origin=SOURCE_DATE_EPOCH
fi
# zip keeps a DOS time, to two seconds, rounding an odd second up.
zip_time=$(((epoch + 1) / 2 * 2))

# The zip.
tested=$(unzip -tq "$zip" 2>&1) || fail "unzip -t finds the zip broken: $tested"
# Each entry's central header: name, method, extra field's length, time.
central=$(zipinfo -v "$zip" | awk -F':  +' '
  /^Central directory entry #/ { getline; getline; getline; name = substr($0, 3) }
  /^  compression method:/ { method = $2 }
  /^  file last modified on \(DOS date\/time\):/ { time = $2 }
  /^  length of extra field:/ { sub(/ bytes$/, "", $2); print name "|" method "|" $2 "|" time }')
expect "the zip holds" "$(cut -d '|' -f 1 <<<"$central" | paste -sd ';')" "vksnd.exe;readme.txt"
local_times=$(TZ=UTC0 zipdetails "$zip" | sed -n "1,/CENTRAL HEADER #1/s/.*Last Mod Time  *[0-9A-F]* '\\(.*\\)'\$/\\1/p")
central_time=$(TZ=UTC0 date -d "@$zip_time" '+%Y %b %d %H:%M:%S')
index=0
while IFS='|' read -r name method extra time; do
  index=$((index + 1))
  expect "$name's method in the central directory" "$method" deflated
  expect "$name's extra field in the central directory, in bytes" "$extra" 0
  expect "$name's time in the central directory" "$time" "$central_time"
  expect "$name's time in its local header" "$(sed -n "${index}p" <<<"$local_times" | tr -s ' ')" "$(ctime_text "$zip_time")"
done <<<"$central"

# readme.txt, for Notepad on every Windows and for a console's type and more.
readme=$scratch/readme.txt
unzip -p "$zip" readme.txt >"$readme"
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
  fail "readme.txt does not begin with the UTF-8 byte order mark"
line_ends=$(tr -cd '\n' <"$readme" | wc -c)
crlf_ends=$(grep -c $'\r$' "$readme" || true)
if [ "$crlf_ends" -eq 0 ] || [ "$crlf_ends" -ne "$line_ends" ]; then
  fail "readme.txt: $line_ends line ends, $crlf_ends of them CR LF"
fi
# In a UTF-8 locale, where wc counts a Japanese character as the two columns it takes; the line too
# wide is looked for only where there is one.
if [ "$(tr -d '\r' <"$readme" | LC_ALL=C.UTF-8 wc -L)" -gt 79 ]; then
  while IFS= read -r line; do
    columns=$(LC_ALL=C.UTF-8 wc -L <<<"${line%$'\r'}")
    [ "$columns" -le 79 ] || fail "readme.txt: its widest line takes $columns columns, more than 79: ${line%$'\r'}"
  done <"$readme"
fi

# vksnd.exe, packed and as linked.
exe=$scratch/vksnd.exe
unzip -p "$zip" vksnd.exe >"$exe"
headers=$(TZ=UTC0 "$objdump" -p "$exe")
while read -r import; do
  [[ $import =~ ^dll\ name:\ (kernel32|msvcrt|user32|advapi32|ntdll|shell32)\.dll$ ]] ||
    fail "vksnd.exe needs a DLL that Windows does not ship: $import"
done < <(grep -o 'DLL Name: .*' <<<"$headers" | tr '[:upper:]' '[:lower:]')
sections=$("$objdump" -h "$exe")
! grep -q '\.debug_' <<<"$sections" || fail "vksnd.exe in the zip is not stripped: it holds .debug_ sections"
grep -q $'^[ \t]*symbols stripped$' <<<"$headers" || fail "vksnd.exe in the zip is not stripped: its symbols are not"
pe_time() { sed -n 's/^Time\/Date[[:space:]]*//p' <<<"$1" | tr -s ' \t' ' '; }
expect "the PE time stamp of vksnd.exe in the zip" "$(pe_time "$headers")" "$(ctime_text "$epoch")"
expect "the PE time stamp of vksnd.exe as linked" "$(pe_time "$(TZ=UTC0 "$objdump" -p "$linked_exe")")" "$(ctime_text 0)"

read -r sha256 _ < <(sha256sum "$zip")
size=$(stat -c %s "$zip")
expect "the checksum beside the zip" "$(cat "$zip.sha256")" "$sha256  $zip_name"

# The build record, as it should be, from git and the environment, the build's cache, dpkg and the
# zip itself; then compared with the shipped one line for line.
expected_record=$scratch/expected.buildinfo
config=$(cached CMAKE_BUILD_TYPE | tr '[:lower:]' '[:upper:]')
{
  printf 'Format: 1.0\nSource: vksnd\nVersion: %s\nRelease: %s\n' "$(cached CMAKE_PROJECT_VERSION)" "${zip_name%.zip}"
  printf 'Commit: %s\nSource-Date-Epoch: %s\nSource-Date-Epoch-Origin: %s\n' "$commit" "$epoch" "$origin"
  # The build's settings that change its bytes, in the cache's order: the build type and its
  # flags, and every option of the project's own but those that the record leaves out.
  echo "Build-Options:"
  while read -r setting; do
    [[ " ${unrecorded[*]} " == *" ${setting%%=*} "* ]] || echo " $setting"
  done < <(sed -n -E "s/^(CMAKE_BUILD_TYPE|CMAKE_(CXX|EXE_LINKER)_FLAGS(_$config)?|VKSND_[A-Z_0-9]+):[A-Z]+=/\\1=/p" "$cache")
  echo "Installed-Build-Depends:"
  build_depends
  printf 'Checksums-Sha256:\n %s %s %s\n' "$sha256" "$size" "$zip_name"
} >"$expected_record"
if ! cmp -s "$record" "$expected_record"; then
  exec 3<"$record" 4<"$expected_record"
  line=1
  while :; do
    IFS= read -r shipped <&3 || shipped="the record's end"
    IFS= read -r wanted <&4 || wanted="the record's end"
    [ "$shipped" = "$wanted" ] || fail "the build record's line $line: $shipped, not $wanted"
    [ "$wanted" != "the record's end" ] || fail "the build record ends in bytes that no line end closes"
    line=$((line + 1))
  done
fi
echo "$zip_name: the release holds, with its record:"
cat "$record"
