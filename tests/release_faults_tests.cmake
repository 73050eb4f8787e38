# Releases with one fault each, made in SCRATCH with the real tools from the pieces of the release
# that the package target made (the exe as linked, the readme and the build record), which
# release_archive_tests.cmake must each refuse with its own message; and one without a fault,
# made the same way, which it must pass.
#   cmake -DLINKED_EXE=... -DREADME=... -DRECORD=... -DSTRIP=... -DOBJCOPY=... -DZIP_PROGRAM=... -DCXX=...
#         -DCHECK_DEFINITIONS=<the check's -D options, | between them> -DSCRATCH=...
#         -P release_faults_tests.cmake

cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
get_filename_component(record_name "${RECORD}" NAME)
string(REGEX REPLACE "\\.buildinfo$" ".zip" zip_name "${record_name}")
file(READ "${RECORD}" good_record)
string(REGEX MATCH "\nSource-Date-Epoch: ([0-9]+)\n" ignored "${good_record}")
set(epoch ${CMAKE_MATCH_1})
string(REPLACE "|" ";" check_definitions "${CHECK_DEFINITIONS}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE errors OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "${ARGN}: ${errors}")
  endif()
endfunction()

# Writes byte (two hex digits) at offset of file, in place.
function(patch_byte file offset byte)
  run(bash -c "printf '\\\\${byte}' | dd of='${file}' bs=1 seek=${offset} conv=notrunc status=none")
endfunction()

# Packs <row>/vksnd-...zip as the package target does, but for what the options change:
#   EXE <file>         pack this exe, stripped (or as it is, with UNSTRIPPED)
#   README <file>      pack this readme
#   ZIP_OPTIONS <...>  zip's options, instead of -X -D
#   ORDER <...>        the files in this order
#   TIME <seconds>     the files' time
#   ONTO <file>        zip into this zip instead of into none
# then writes the checksum beside it and the record, with the zip's checksum and size in it.
function(pack row)
  cmake_parse_arguments(PACK "UNSTRIPPED" "EXE;README;TIME;ONTO" "ZIP_OPTIONS;ORDER" ${ARGN})
  foreach(default EXE:${LINKED_EXE} README:${README} TIME:${epoch})
    string(REGEX MATCH "^([A-Z]+):(.*)$" ignored "${default}")
    if(NOT DEFINED PACK_${CMAKE_MATCH_1})
      set(PACK_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(NOT PACK_ZIP_OPTIONS)
    set(PACK_ZIP_OPTIONS -X -D)
  endif()
  if(NOT PACK_ORDER)
    set(PACK_ORDER vksnd.exe readme.txt)
  endif()
  set(dir "${SCRATCH}/${row}")
  file(MAKE_DIRECTORY "${dir}/staging")
  if(PACK_UNSTRIPPED)
    configure_file("${PACK_EXE}" "${dir}/staging/vksnd.exe" COPYONLY)
  else()
    run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} "${STRIP}" -o "${dir}/staging/vksnd.exe" "${PACK_EXE}")
  endif()
  configure_file("${PACK_README}" "${dir}/staging/readme.txt" COPYONLY)
  run(chmod 0755 "${dir}/staging/vksnd.exe")
  run(chmod 0644 "${dir}/staging/readme.txt")
  run(touch -d "@${PACK_TIME}" "${dir}/staging/vksnd.exe" "${dir}/staging/readme.txt")
  if(PACK_ONTO)
    configure_file("${PACK_ONTO}" "${dir}/${zip_name}" COPYONLY)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 "${ZIP_PROGRAM}" -q ${PACK_ZIP_OPTIONS} "${dir}/${zip_name}"
                          ${PACK_ORDER}
                  WORKING_DIRECTORY "${dir}/staging" COMMAND_ERROR_IS_FATAL ANY)
  write_beside("${dir}")
endfunction()

# The checksum and the record beside the zip in dir, as they should be for that zip.
function(write_beside dir)
  file(SHA256 "${dir}/${zip_name}" sha256)
  file(SIZE "${dir}/${zip_name}" size)
  file(WRITE "${dir}/${zip_name}.sha256" "${sha256}  ${zip_name}\n")
  string(REGEX REPLACE "\nChecksums-Sha256:\n[^\n]*\n" "\nChecksums-Sha256:\n ${sha256} ${size} ${zip_name}\n"
         record "${good_record}")
  file(WRITE "${dir}/${record_name}" "${record}")
endfunction()

# The record beside row's zip, with match replaced.
function(edit_record row match replace)
  file(READ "${SCRATCH}/${row}/${record_name}" record)
  string(REGEX REPLACE "${match}" "${replace}" edited "${record}")
  if(edited STREQUAL record)
    message(FATAL_ERROR "${row}: the record holds no ${match}")
  endif()
  file(WRITE "${SCRATCH}/${row}/${record_name}" "${edited}")
endfunction()

# The check on row, as the exe of that row was linked (LINKED, by default the real one): passes
# where message is empty, else fails with a message that holds it.
set(rows_checked 0)
function(expect_check row message)
  cmake_parse_arguments(EXPECT "" "LINKED" "" ${ARGN})
  if(NOT EXPECT_LINKED)
    set(EXPECT_LINKED "${LINKED_EXE}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${check_definitions} -DLINKED_EXE=${EXPECT_LINKED}
                          -DZIP=${SCRATCH}/${row}/${zip_name} -DSCRATCH=${SCRATCH}/${row}/check
                          -P ${CMAKE_CURRENT_LIST_DIR}/release_archive_tests.cmake
                  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  if(message STREQUAL "" AND failed)
    message(FATAL_ERROR "${row}: refused, but it has no fault:\n${output}")
  elseif(NOT message STREQUAL "")
    string(FIND "${said}" "${message}" at)
    if(NOT failed OR at EQUAL -1)
      message(FATAL_ERROR "${row}: not refused with \"${message}\":\n${output}")
    endif()
  endif()
  message("${row}: ${message}")
  math(EXPR count "${rows_checked} + 1")
  set(rows_checked ${count} PARENT_SCOPE)
endfunction()

pack(no_fault)
expect_check(no_fault "")

# The zip.
pack(bad_crc)
file(READ "${SCRATCH}/bad_crc/${zip_name}" byte OFFSET 100 LIMIT 1 HEX)
if(byte STREQUAL "00")
  set(byte 01)
else()
  set(byte 00)
endif()
patch_byte("${SCRATCH}/bad_crc/${zip_name}" 100 "x${byte}")
write_beside("${SCRATCH}/bad_crc")
expect_check(bad_crc "unzip -t finds the zip broken")
pack(stored ZIP_OPTIONS -0 -X -D)
expect_check(stored "vksnd.exe's method in the central directory: none (stored), not deflated")
pack(extra_fields ZIP_OPTIONS -D)
expect_check(extra_fields "vksnd.exe's extra field in the central directory, in bytes:")
math(EXPR a_day_later "${epoch} + 86400")
pack(a_day_later TIME ${a_day_later})
expect_check(a_day_later "vksnd.exe's time in the central directory:")
# The DOS time of the first local header, 10 bytes into it, made a minute later there only.
pack(local_time_only)
file(READ "${SCRATCH}/local_time_only/${zip_name}" time OFFSET 10 LIMIT 2 HEX)
string(SUBSTRING "${time}" 0 2 low)
math(EXPR low "(0x${low} + 32) % 256" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x(.)$" "0x0\\1" low "${low}")
string(REPLACE "0x" "x" low "${low}")
patch_byte("${SCRATCH}/local_time_only/${zip_name}" 10 "${low}")
write_beside("${SCRATCH}/local_time_only")
expect_check(local_time_only "vksnd.exe's time in its local header:")
pack(other_order ORDER readme.txt vksnd.exe)
expect_check(other_order "the zip holds: readme.txt;vksnd.exe, not vksnd.exe;readme.txt")
file(MAKE_DIRECTORY "${SCRATCH}/old")
file(WRITE "${SCRATCH}/old/old.txt" "an old zip's entry\n")
execute_process(COMMAND "${ZIP_PROGRAM}" -q -X -D "${SCRATCH}/old/old.zip" old.txt WORKING_DIRECTORY "${SCRATCH}/old"
                COMMAND_ERROR_IS_FATAL ANY)
pack(left_over ONTO "${SCRATCH}/old/old.zip")
expect_check(left_over "the zip holds: old.txt;vksnd.exe;readme.txt, not vksnd.exe;readme.txt")

# The readme.
file(READ "${README}" readme HEX)
string(REGEX REPLACE "(..)" " \\1" readme "${readme}")
string(REGEX REPLACE "^ ef bb bf" "" without_bom "${readme}")
string(REPLACE " 0d 0a" " 0a" with_lf "${readme}")
foreach(variant without_bom with_lf)
  # The hex back to bytes, with printf, which writes them as they are.
  string(REPLACE " " "\\x" escaped "${${variant}}")
  file(WRITE "${SCRATCH}/${variant}.hex" "${escaped}")
  run(bash -c "printf \"$(cat '${SCRATCH}/${variant}.hex')\" >'${SCRATCH}/readme_${variant}.txt'")
endforeach()
configure_file("${README}" "${SCRATCH}/readme_80_columns.txt" COPYONLY)
string(REPEAT "x" 80 long_line)
file(APPEND "${SCRATCH}/readme_80_columns.txt" "${long_line}\r\n")
pack(readme_without_bom README "${SCRATCH}/readme_without_bom.txt")
expect_check(readme_without_bom "readme.txt does not begin with the UTF-8 byte order mark")
pack(readme_with_lf README "${SCRATCH}/readme_with_lf.txt")
expect_check(readme_with_lf "of them CR LF")
pack(readme_80_columns README "${SCRATCH}/readme_80_columns.txt")
expect_check(readme_80_columns "readme.txt: its widest line takes 80 columns, more than 79")

# The exe.
pack(exe_not_stripped UNSTRIPPED)
expect_check(exe_not_stripped "vksnd.exe in the zip is not stripped")
math(EXPR a_second_later "${epoch} + 1")
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${a_second_later} "${STRIP}" -o
                        "${SCRATCH}/stamped_otherwise.exe" "${LINKED_EXE}" COMMAND_ERROR_IS_FATAL ANY)
pack(exe_stamped_otherwise EXE "${SCRATCH}/stamped_otherwise.exe" UNSTRIPPED)
expect_check(exe_stamped_otherwise "the PE time stamp of vksnd.exe in the zip:")
# objcopy, with no SOURCE_DATE_EPOCH, stamps the exe with the time it runs, as a link does.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH "${OBJCOPY}" "${LINKED_EXE}"
                        "${SCRATCH}/stamped.exe" COMMAND_ERROR_IS_FATAL ANY)
pack(exe_with_a_link_time_stamp EXE "${SCRATCH}/stamped.exe")
expect_check(exe_with_a_link_time_stamp "the PE time stamp of vksnd.exe as linked:" LINKED "${SCRATCH}/stamped.exe")
file(WRITE "${SCRATCH}/with_dll.cpp" "#include <iostream>\nint main() { std::cout << 1; }\n")
execute_process(COMMAND "${CXX}" -O2 -Wl,--no-insert-timestamp "${SCRATCH}/with_dll.cpp" -o "${SCRATCH}/with_dll.exe"
                COMMAND_ERROR_IS_FATAL ANY)
pack(exe_needing_a_dll EXE "${SCRATCH}/with_dll.exe")
expect_check(exe_needing_a_dll "vksnd.exe needs a DLL that Windows does not ship: dll name: lib")

# Beside the zip.
pack(wrong_checksum_file)
file(WRITE "${SCRATCH}/wrong_checksum_file/${zip_name}.sha256"
     "0000000000000000000000000000000000000000000000000000000000000000  ${zip_name}\n")
expect_check(wrong_checksum_file "the checksum beside the zip:")
pack(record_with_a_wrong_commit)
edit_record(record_with_a_wrong_commit "\nCommit: [0-9a-f]" "\nCommit: 0")
expect_check(record_with_a_wrong_commit "the commit in the build record:")
pack(record_with_a_wrong_time)
edit_record(record_with_a_wrong_time "\nSource-Date-Epoch: [0-9]" "\nSource-Date-Epoch: 0")
expect_check(record_with_a_wrong_time "the time of the sources in the build record:")
pack(record_without_a_package)
edit_record(record_without_a_package "\n mingw-w64-x86-64-dev [^\n]*" "")
expect_check(record_without_a_package "the build record does not name mingw-w64-x86-64-dev")
pack(record_with_a_wrong_checksum)
edit_record(record_with_a_wrong_checksum "\nChecksums-Sha256:\n [0-9a-f]" "\nChecksums-Sha256:\n x")
expect_check(record_with_a_wrong_checksum "the build record does not name the zip's checksum and size")
pack(record_without_the_build_type)
edit_record(record_without_the_build_type "\n CMAKE_BUILD_TYPE=[^\n]*" "")
expect_check(record_without_the_build_type "the build record's options lack CMAKE_BUILD_TYPE=")

message("${rows_checked} releases checked")
file(REMOVE_RECURSE "${SCRATCH}")
