#!/usr/bin/env bash
# Releases with one fault each, made in SCRATCH with the real tools from the pieces of the release
# that the package target made (the exe as linked, the readme and the build record), which
# release_archive_tests.sh must each refuse with its own message; and releases without a fault,
# made the same way, which it must pass, the first of them byte for byte the package target's.
# Two more are packed by the real packer, with the package target's settings (PACKER, one cmake
# argument a line): over an old zip, and with SOURCE_DATE_EPOCH set. At the end, every check of
# release_archive_tests.sh must have a row that it refuses.
#   release_faults_tests.sh SCRATCH PACKER CACHE CXX ZIP LINKED_EXE [UNRECORDED...]
# The arguments after PACKER are the check's own.
set -euo pipefail
scratch=$1 packer=$2 cache=$3 cxx=$4 zip=$5 linked_exe=$6
shift 6
unrecorded=("$@")
check=$(dirname "$0")/release_archive_tests.sh
zip_name=${zip##*/}
record_name=${zip_name%.zip}.buildinfo
good_record=${zip%.zip}.buildinfo
good_readme=$(dirname "$zip")/readme.txt
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
strip=$(cached CMAKE_STRIP)
objcopy=$(cached CMAKE_OBJCOPY)
zip_program=$(cached ZIP_PROGRAM)
cmake_program=$(cached CMAKE_COMMAND)
source_dir=$(cached CMAKE_HOME_DIRECTORY)
epoch=$(sed -n 's/^Source-Date-Epoch: //p' "$good_record")
good_origin=$(sed -n 's/^Source-Date-Epoch-Origin: //p' "$good_record")
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

fail() {
  printf '%s\n' "$*"
  exit 1
}
le16() { od -An -tu1 -j "$2" -N 2 "$1" | awk '{ print $1 + 256 * $2 }'; }
le32() { od -An -tu1 -j "$2" -N 4 "$1" | awk '{ print $1 + 256 * ($2 + 256 * ($3 + 256 * $4)) }'; }
# Writes the bytes given in hex (a b ...) at offset of file, in place; they must change it.
patch_bytes() {
  local file=$1 offset=$2 before hex
  shift 2
  before=$(od -An -tx1 -j "$offset" -N $# "$file" | tr -d ' \n')
  [ "$before" != "$(printf '%s' "$@")" ] || fail "patching $file at $offset would change nothing"
  for hex; do printf '%b' "\\x$hex"; done | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}
hex16() { printf '%02x %02x' $(($1 % 256)) $(($1 / 256)); }
# The offset of entry index's local header and of the central directory (no zip comment).
local_header() { zipinfo -v "$1" | sed -n 's/^  offset of local header from start of archive: *\([0-9]*\)$/\1/p' | sed -n "$2p"; }
central_directory() { le32 "$1" $(($(stat -c %s "$1") - 22 + 16)); }

# pack ROW [NAME=VALUE...]: packs ROW/<zip> as the package target does, but for what is given:
#   exe=FILE            pack this exe, stripped (unstripped=1: as it is)
#   readme=FILE         pack this readme
#   time=SECONDS        both files' time and the PE time stamp (readme_time: the readme's)
#   zip_options=...     zip's options, instead of -X -D (readme_zip_options: the readme's, which
#                       is then added by a second zip)
#   order=...           the files in this order
#   onto=FILE           zip into this zip instead of into none
#   origin=...          the record's origin of the time, instead of the package target's
# then writes the checksum beside it, and the record, with the zip's checksum and size in it.
pack() {
  local row=$1 exe=$linked_exe unstripped="" readme=$good_readme time=$epoch readme_time=""
  local zip_options="-X -D" readme_zip_options="" order="vksnd.exe readme.txt" onto="" origin=$good_origin
  shift
  [ $# -eq 0 ] || local "$@"
  local dir=$scratch/$row
  mkdir -p "$dir/staging"
  if [ -n "$unstripped" ]; then
    cp "$exe" "$dir/staging/vksnd.exe"
  else
    SOURCE_DATE_EPOCH=$time "$strip" -o "$dir/staging/vksnd.exe" "$exe"
  fi
  cp "$readme" "$dir/staging/readme.txt"
  chmod 0755 "$dir/staging/vksnd.exe"
  chmod 0644 "$dir/staging/readme.txt"
  touch -d "@$time" "$dir/staging/vksnd.exe" "$dir/staging/readme.txt"
  [ -z "$readme_time" ] || touch -d "@$readme_time" "$dir/staging/readme.txt"
  [ -z "$onto" ] || cp "$onto" "$dir/$zip_name"
  # shellcheck disable=SC2086 # the options and the order are lists of words
  if [ -z "$readme_zip_options" ]; then
    (cd "$dir/staging" && TZ=UTC0 "$zip_program" -q $zip_options "../$zip_name" $order)
  else
    (cd "$dir/staging" && TZ=UTC0 "$zip_program" -q $zip_options "../$zip_name" vksnd.exe &&
      TZ=UTC0 "$zip_program" -q $readme_zip_options "../$zip_name" readme.txt)
  fi
  rm -r "$dir/staging"
  write_beside "$dir" "$time" "$origin"
}

# The checksum and the record beside the zip in dir, as they should be for that zip, at time
# (from origin, by default the package target's).
write_beside() {
  local dir=$1 time=$2 origin=${3:-$good_origin} sha256 size
  read -r sha256 _ < <(sha256sum "$dir/$zip_name")
  size=$(stat -c %s "$dir/$zip_name")
  printf '%s  %s\n' "$sha256" "$zip_name" >"$dir/$zip_name.sha256"
  sed -e "/^Checksums-Sha256:\$/{n;s/.*/ $sha256 $size $zip_name/}" -e "s/^Source-Date-Epoch: .*/Source-Date-Epoch: $time/" \
    -e "s/^Source-Date-Epoch-Origin: .*/Source-Date-Epoch-Origin: $origin/" "$good_record" >"$dir/$record_name"
}

# The record beside row's zip, edited by sed's script, which must change it.
edit_record() {
  local file=$scratch/$1/$record_name
  sed -e "$2" "$file" >"$file.edited"
  ! cmp -s "$file" "$file.edited" || fail "$1: the record holds nothing that $2 changes"
  mv "$file.edited" "$file"
}

# expect_check ROW MESSAGE [LINKED_EXE [NAME=VALUE...]]: the check on row, as its exe was linked,
# in that environment, must pass where message is empty, else fail with a message that matches it
# (a pattern, as [[ ]] takes it). The checks run in the background; judge_checks judges them all.
rows=()
expect_check() {
  local row=$1 linked=${3:-$linked_exe}
  printf '%s' "$2" >"$scratch/$row/expected"
  shift $(($# < 3 ? $# : 3))
  rows+=("$row")
  (
    status=0
    env "$@" "$check" "$cache" "$cxx" "$scratch/$row/$zip_name" "$linked" "${unrecorded[@]}" >"$scratch/$row/said" 2>&1 ||
      status=$?
    echo "$status" >"$scratch/$row/status"
  ) &
}
judge_checks() {
  local row message output status
  wait
  for row in "${rows[@]}"; do
    message=$(cat "$scratch/$row/expected") output=$(cat "$scratch/$row/said") status=$(cat "$scratch/$row/status")
    if [ -z "$message" ] && [ "$status" -ne 0 ]; then
      fail "$row: refused, but it has no fault: $output"
    elif [ -n "$message" ] && { [ "$status" -eq 0 ] || [[ $output != *$message* ]]; }; then
      fail "$row: not refused with \"$message\": $output"
    fi
    echo "$row: ${message:-passed}"
  done
}

# Each message of the check, its values as wildcards (an expect's: its name, then ": "), must
# match the message of a row that it refuses: a check without its faulty release proves nothing.
judge_coverage() {
  local kind template pattern row message covered
  while read -r kind template; do
    pattern=$(sed -E 's/\$\{[^}]*\}|\$\([^)]*\)|\$[A-Za-z_0-9]+/*/g' <<<"$template")
    [ "$kind" = fail ] || pattern+=": "
    covered=false
    for row in "${rows[@]}"; do
      message=$(cat "$scratch/$row/expected")
      # shellcheck disable=SC2053 # the pattern is a glob
      if [ -n "$message" ] && [[ $message == $pattern* ]]; then
        covered=true
        break
      fi
    done
    [ "$covered" = true ] || fail "a check that no faulty release is refused with: $template"
  done < <(grep -v -E '^[a-z_]+\(\)' "$check" | sed -n -E 's/.*\<(expect|fail) "([^"]*)".*/\1 \2/p')
}

central_time() { TZ=UTC0 date -d "@$1" '+%Y %b %d %H:%M:%S'; }
ctime_text() { TZ=UTC0 date -d "@$1" '+%a %b %e %H:%M:%S %Y' | tr -s ' '; }
zip_time=$(((epoch + 1) / 2 * 2))

# Without a fault: the package target's release, packed again; and one at an odd second, which zip
# rounds up.
pack no_fault
expect_check no_fault ""
for f in "$zip_name" "$zip_name.sha256" "$record_name"; do
  cmp "$scratch/no_fault/$f" "$(dirname "$zip")/$f" || fail "no_fault: $f is not the package target's"
done
odd=$((epoch | 1))
pack at_an_odd_second time=$odd origin=SOURCE_DATE_EPOCH
expect_check at_an_odd_second "" "" SOURCE_DATE_EPOCH=$odd

# The zip.
pack bad_crc
crc=$(od -An -tx1 -j 14 -N 1 "$scratch/bad_crc/$zip_name" | tr -d ' ')
wrong=$(printf '%02x' $((0x$crc ^ 0xff)))
patch_bytes "$scratch/bad_crc/$zip_name" 14 "$wrong"
patch_bytes "$scratch/bad_crc/$zip_name" $(($(central_directory "$scratch/bad_crc/$zip_name") + 16)) "$wrong"
write_beside "$scratch/bad_crc" "$epoch"
expect_check bad_crc "unzip -t finds the zip broken: *bad CRC"
pack stored zip_options="-0 -X -D"
expect_check stored "vksnd.exe's method in the central directory: none (stored), not deflated"
pack readme_stored readme_zip_options="-0 -X -D"
expect_check readme_stored "readme.txt's method in the central directory: none (stored), not deflated"
pack extra_fields zip_options=-D
expect_check extra_fields "vksnd.exe's extra field in the central directory, in bytes: 24, not 0"
pack readme_with_extra_fields readme_zip_options=-D
expect_check readme_with_extra_fields "readme.txt's extra field in the central directory, in bytes: 24, not 0"
pack a_day_later time=$((epoch + 86400))
expect_check a_day_later "vksnd.exe's time in the central directory: $(central_time $((zip_time + 86400))), not"
pack readme_a_day_later readme_time=$((epoch + 86400))
expect_check readme_a_day_later "readme.txt's time in the central directory: $(central_time $((zip_time + 86400))), not"
pack rounded_down_at_an_odd_second time=$((odd - 1))
write_beside "$scratch/rounded_down_at_an_odd_second" "$odd" SOURCE_DATE_EPOCH
expect_check rounded_down_at_an_odd_second \
  "vksnd.exe's time in the central directory: $(central_time $((odd - 1))), not $(central_time $((odd + 1)))" \
  "" SOURCE_DATE_EPOCH=$odd
# The DOS time of a local header, 10 bytes into it, a minute later (or earlier, at minute 59)
# there only.
for entry in 1:local_time_only 2:readme_local_time_only; do
  row=${entry#*:}
  pack "$row"
  file=$scratch/$row/$zip_name
  at=$(($(local_header "$file" "${entry%%:*}") + 10))
  time=$(le16 "$file" "$at")
  minute=$(((time >> 5) & 63))
  step=$((minute < 59 ? 60 : -60)) field_step=$((minute < 59 ? 32 : -32))
  # shellcheck disable=SC2046 # two bytes
  patch_bytes "$file" "$at" $(hex16 $((time + field_step)))
  write_beside "$scratch/$row" "$epoch"
done
expect_check local_time_only "vksnd.exe's time in its local header: $(ctime_text $((zip_time + step))), not"
expect_check readme_local_time_only "readme.txt's time in its local header: $(ctime_text $((zip_time + step))), not"
pack other_order order="readme.txt vksnd.exe"
expect_check other_order "the zip holds: readme.txt;vksnd.exe, not vksnd.exe;readme.txt"
mkdir "$scratch/old"
echo "an old zip's entry" >"$scratch/old/old.txt"
(cd "$scratch/old" && "$zip_program" -q -X -D old.zip old.txt)
pack left_over onto="$scratch/old/old.zip"
expect_check left_over "the zip holds: old.txt;vksnd.exe;readme.txt, not vksnd.exe;readme.txt"

# The readme.
lines=$(grep -c '' "$good_readme")
tail -c +4 "$good_readme" >"$scratch/readme_without_bom.txt"
tr -d '\r' <"$good_readme" >"$scratch/readme_with_lf.txt"
tr -d '\r\n' <"$good_readme" >"$scratch/readme_without_line_ends.txt"
sed '2s/\r$//' "$good_readme" >"$scratch/readme_with_one_lf_line.txt"
# The widest line that passes, and one column more, in ASCII and in Japanese, two columns each.
long=$(printf 'x%.0s' {1..80})
japanese=$(printf '曲%.0s' {1..40})
{ cat "$good_readme" && printf '%s\r\n' "${long%x}"; } >"$scratch/readme_79_columns.txt"
{ cat "$good_readme" && printf '%s\r\n' "${japanese%曲}x"; } >"$scratch/readme_79_columns_of_japanese.txt"
{ cat "$good_readme" && printf '%s\r\n' "$long"; } >"$scratch/readme_80_columns.txt"
{ cat "$good_readme" && printf '%s\r\n' "$japanese"; } >"$scratch/readme_80_columns_of_japanese.txt"
for row in readme_without_bom readme_with_lf readme_without_line_ends readme_with_one_lf_line readme_79_columns readme_79_columns_of_japanese \
  readme_80_columns readme_80_columns_of_japanese; do
  pack "$row" readme="$scratch/$row.txt"
done
expect_check readme_without_bom "readme.txt does not begin with the UTF-8 byte order mark"
expect_check readme_with_lf "readme.txt: $lines line ends, 0 of them CR LF"
expect_check readme_without_line_ends "readme.txt: 0 line ends, 0 of them CR LF"
expect_check readme_with_one_lf_line "readme.txt: $lines line ends, $((lines - 1)) of them CR LF"
expect_check readme_79_columns ""
expect_check readme_79_columns_of_japanese ""
expect_check readme_80_columns "readme.txt: its widest line takes 80 columns, more than 79: $long"
expect_check readme_80_columns_of_japanese "readme.txt: its widest line takes 80 columns, more than 79: $japanese"

# The exe.
pack exe_not_stripped unstripped=1
expect_check exe_not_stripped "vksnd.exe in the zip is not stripped: it holds .debug_ sections"
SOURCE_DATE_EPOCH=$epoch "$strip" --strip-debug -o "$scratch/stripped_of_debug_only.exe" "$linked_exe"
pack exe_stripped_of_debug_only exe="$scratch/stripped_of_debug_only.exe" unstripped=1
expect_check exe_stripped_of_debug_only "vksnd.exe in the zip is not stripped: its symbols are not"
SOURCE_DATE_EPOCH=$((epoch + 1)) "$strip" -o "$scratch/stamped_otherwise.exe" "$linked_exe"
pack exe_stamped_otherwise exe="$scratch/stamped_otherwise.exe" unstripped=1
expect_check exe_stamped_otherwise "the PE time stamp of vksnd.exe in the zip: $(ctime_text $((epoch + 1))), not"
# objcopy, with no SOURCE_DATE_EPOCH, stamps the exe with the time it runs, as a link does.
env -u SOURCE_DATE_EPOCH "$objcopy" "$linked_exe" "$scratch/stamped.exe"
pack exe_with_a_link_time_stamp exe="$scratch/stamped.exe"
expect_check exe_with_a_link_time_stamp "the PE time stamp of vksnd.exe as linked: *, not $(ctime_text 0)" "$scratch/stamped.exe"
printf '#include <iostream>\nint main() { std::cout << 1; }\n' >"$scratch/with_dll.cpp"
"$cxx" -O2 -Wl,--no-insert-timestamp "$scratch/with_dll.cpp" -o "$scratch/with_dll.exe"
pack exe_needing_a_dll exe="$scratch/with_dll.exe"
expect_check exe_needing_a_dll "vksnd.exe needs a DLL that Windows does not ship: dll name: lib"

# Beside the zip, and the record.
pack wrong_checksum_file
printf '%064d  %s\n' 0 "$zip_name" >"$scratch/wrong_checksum_file/$zip_name.sha256"
expect_check wrong_checksum_file "the checksum beside the zip: $(printf '%064d' 0)  $zip_name, not"
record_row() {
  pack "$1"
  edit_record "$1" "$2"
  expect_check "$1" "$3"
}
# The record, against the one that the check expects, line for line.
line_of() { printf "the build record's line %s: %s, not %s" "$@"; }
record_row record_with_another_format 's/^Format: .*/Format: 2.0/' "$(line_of 1 "Format: 2.0" "Format: 1.0")"
record_row record_with_another_source 's/^Source: .*/Source: other/' "$(line_of 2 "Source: other" "Source: vksnd")"
record_row record_with_another_version 's/^Version: .*/Version: 0/' "$(line_of 3 "Version: 0" "Version: ")"
record_row record_with_another_release 's/^Release: .*/Release: other/' "$(line_of 4 "Release: other" "Release: ")"
record_row record_with_an_extra_field '/^Commit: /a Built-By: root' "$(line_of 6 "Built-By: root" "Source-Date-Epoch: ")"
record_row record_with_a_wrong_commit 's/^Commit: [0-9a-f]/Commit: x/' "$(line_of 5 "Commit: x*" "")"
record_row record_with_a_wrong_time 's/^Source-Date-Epoch: [0-9]/Source-Date-Epoch: x/' \
  "$(line_of 6 "Source-Date-Epoch: x*" "")"
record_row record_with_a_wrong_origin 's/^\(Source-Date-Epoch-Origin: \).*/\1a wrong origin/' \
  "$(line_of 7 "Source-Date-Epoch-Origin: a wrong origin" "Source-Date-Epoch-Origin: $good_origin")"
record_row record_without_the_build_type '/^ CMAKE_BUILD_TYPE=/d' "$(line_of 9 " CMAKE_CXX_FLAGS=" " CMAKE_BUILD_TYPE=")"
record_row record_without_the_standard '/^ VKSND_CXX_STANDARD=/d' "$(line_of "*" "*" " VKSND_CXX_STANDARD=")"
record_row record_with_another_standard 's/^ VKSND_CXX_STANDARD=\(.*\)/&0/' \
  "$(line_of "*" " VKSND_CXX_STANDARD=*0" " VKSND_CXX_STANDARD=")"
record_row record_with_an_option_left_out '/^ VKSND_CXX_STANDARD=/a\ VKSND_WERROR=ON' "$(line_of "*" " VKSND_WERROR=ON" "")"
record_row record_without_an_option '/^ VKSND_SANITIZE=/d' "$(line_of "*" "*" " VKSND_SANITIZE=")"
record_row record_without_a_package '/^ mingw-w64-x86-64-dev /d' "$(line_of "*" "*" " mingw-w64-x86-64-dev (= ")"
record_row record_without_the_compiler '/^ g++-mingw-w64-x86-64-posix /d' \
  "$(line_of "*" "*" " g++-mingw-w64-x86-64-posix (= ")"
record_row record_without_zip '/^ zip /d' "$(line_of "*" "Checksums-Sha256:" " zip (= ")"
record_row record_with_another_zip_version 's/^ zip (= [^)]*)/ zip (= 0)/' "$(line_of "*" " zip (= 0)" " zip (= ")"
record_row record_with_a_package_twice '/^ cmake /p' "$(line_of "*" " cmake (= *" " g++-mingw-w64-x86-64-posix (= ")"
record_row record_with_a_wrong_size '/^Checksums-Sha256:$/{n;s/ [0-9]* / 1 /}' "$(line_of "*" "* 1 $zip_name" "")"
record_row record_with_a_wrong_checksum '/^Checksums-Sha256:$/{n;s/^ [0-9a-f]/ x/}' "$(line_of "*" " x*" "")"
record_row record_cut_short "\$d" "$(line_of "*" "the record's end" "")"
pack record_with_an_unended_last_line
printf 'x' >>"$scratch/record_with_an_unended_last_line/$record_name"
expect_check record_with_an_unended_last_line "the build record ends in bytes that no line end closes"

# The real packer: over a zip that an earlier packing left there, of which nothing may stay, so
# that its release is the package target's; and with SOURCE_DATE_EPOCH set, a day after the
# sources' time, which the record must name, with its origin.
mapfile -t packer_arguments <"$packer"
real_pack() {
  local row=$1
  shift
  "$cmake_program" -E env "$@" "$cmake_program" "${packer_arguments[@]}" -DZIP="$scratch/$row/$zip_name" \
    -P "$source_dir/cmake/package_release.cmake" >"$scratch/$row/packed" 2>&1 ||
    fail "$row: the packer failed: $(cat "$scratch/$row/packed")"
}
mkdir "$scratch/packed_over_an_old_zip" "$scratch/packed_at_a_given_time"
cp "$scratch/old/old.zip" "$scratch/packed_over_an_old_zip/$zip_name"
real_pack packed_over_an_old_zip
expect_check packed_over_an_old_zip ""
for f in "$zip_name" "$zip_name.sha256" "$record_name"; do
  cmp "$scratch/packed_over_an_old_zip/$f" "$(dirname "$zip")/$f" || fail "packed_over_an_old_zip: $f is not the package target's"
done
real_pack packed_at_a_given_time SOURCE_DATE_EPOCH=$((epoch + 86400))
expect_check packed_at_a_given_time "" "" SOURCE_DATE_EPOCH=$((epoch + 86400))

judge_checks
judge_coverage
echo "${#rows[@]} releases checked; every check refuses one"
