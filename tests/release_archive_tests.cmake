# Checks a release as its users' tools read it, against what a third party would expect of it
# from the sources and the machine that built it, and stops at the first fault, with a message
# of its own:
#   the zip      unzip -t (every CRC, the central directory); vksnd.exe and readme.txt, in that
#                order and nothing else; in each entry's central header (zipinfo -v) deflated,
#                no extra field, and in it and its local header (zipdetails) the time of the
#                sources, as zip keeps it: a DOS time in UTC, to two seconds, rounded up
#   readme.txt   the UTF-8 byte order mark, CR LF line ends, no line wider than 79 columns
#                (wc -L in a UTF-8 locale: a Japanese character takes two)
#   vksnd.exe    importing system DLLs only, stripped, stamped with that time (objdump -p, -h);
#                as linked (LINKED_EXE), stamped with no time at all
#   beside it    the checksum, as sha256sum -c reads it
#   the record   the commit that git names, and whether the tree held changes; the time of the
#                sources; the build's options from its cache; every Debian package whose files
#                the link takes in, or that packs the zip, with the version that dpkg names;
#                the zip's checksum and size
# The time of the sources: SOURCE_DATE_EPOCH where set, else, where SOURCE_DIR is the top of a
# git checkout, its commit's committer time, else 1980-01-01.
#   cmake -DZIP=... -DLINKED_EXE=... -DSOURCE_DIR=... -DCACHE=<CMakeCache.txt> -DCXX=... -DOBJDUMP=...
#         -DSCRATCH=... -P release_archive_tests.cmake

cmake_minimum_required(VERSION 3.20)
foreach(tool unzip zipinfo zipdetails zip git dpkg-query wc)
  string(TOUPPER "${tool}" name)
  string(REPLACE "-" "_" name "${name}")
  find_program(${name}_PROGRAM ${tool})
  if(NOT ${name}_PROGRAM)
    message(FATAL_ERROR "checking the release needs ${tool} (Debian unzip, zip, perl, git, dpkg, coreutils)")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
get_filename_component(zip_name "${ZIP}" NAME)

function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: ${actual}, not ${expected}")
  endif()
endfunction()

# Runs a command and sets out to what it printed; a failure is fatal.
function(output_of out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed: ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The time in UTC, formatted (string(TIMESTAMP) formats the time that SOURCE_DATE_EPOCH gives).
function(formatted_time out seconds format)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${seconds})
  string(TIMESTAMP text "${format}" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The time as ctime() prints it, the way zipdetails and objdump do, with its runs of spaces as one.
function(ctime_text out seconds)
  formatted_time(text ${seconds} "%a %b %d %H:%M:%S %Y")
  string(REGEX REPLACE "^(... ...) 0" "\\1 " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# What the sources say, as git tells it.
set(epoch 315532800)
set(commit_line "none (the sources are not a git checkout)")
execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --show-prefix OUTPUT_VARIABLE prefix
                RESULT_VARIABLE no_checkout OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT no_checkout AND prefix STREQUAL "")
  output_of(epoch "${GIT_PROGRAM}" -C "${SOURCE_DIR}" log -1 --format=%ct)
  output_of(commit_line "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse HEAD)
  output_of(changes "${GIT_PROGRAM}" -C "${SOURCE_DIR}" status --porcelain)
  if(NOT changes STREQUAL "")
    string(APPEND commit_line " (with uncommitted changes: not the release of that commit)")
  endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
math(EXPR zip_time "(${epoch} + 1) / 2 * 2")
formatted_time(central_time ${zip_time} "%Y %b %d %H:%M:%S")
ctime_text(local_time ${zip_time})

# The zip.
execute_process(COMMAND "${UNZIP_PROGRAM}" -tq "${ZIP}" OUTPUT_VARIABLE tested ERROR_VARIABLE tested
                RESULT_VARIABLE broken)
if(broken)
  message(FATAL_ERROR "unzip -t finds the zip broken:\n${tested}")
endif()
output_of(listing "${ZIPINFO_PROGRAM}" -1 "${ZIP}")
string(REPLACE "\n" ";" entries "${listing}")
expect_equal("the zip holds" "${entries}" "vksnd.exe;readme.txt")

output_of(central "${ZIPINFO_PROGRAM}" -v "${ZIP}")
string(REGEX MATCHALL "compression method: +[^\n]+" methods "${central}")
string(REGEX MATCHALL "length of extra field: +[0-9]+" extras "${central}")
string(REGEX MATCHALL "file last modified on \\(DOS date/time\\): +[^\n]+" times "${central}")
# A local header whose method or extra field differs from its central header's is broken for
# unzip -t; its time is not.
set(ENV{TZ} UTC0)
output_of(local "${ZIPDETAILS_PROGRAM}" "${ZIP}")
string(REGEX REPLACE "CENTRAL HEADER #1.*" "" local "${local}")
string(REGEX MATCHALL "Last Mod Time +[0-9A-F]+ '[^']+'" local_times "${local}")
# The value of field for entry index: what its pattern leaves of the line.
function(entry_field out field index pattern)
  list(LENGTH ${field} count)
  if(count LESS_EQUAL index)
    message(FATAL_ERROR "entry ${index}: no ${field} in what zipinfo -v and zipdetails print")
  endif()
  list(GET ${field} ${index} line)
  string(REGEX REPLACE "${pattern}" "\\1" value "${line}")
  string(REGEX REPLACE " +" " " value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
foreach(index 0 1)
  list(GET entries ${index} entry)
  entry_field(value methods ${index} "^[^:]*: +(.*)$")
  expect_equal("${entry}'s method in the central directory" "${value}" "deflated")
  entry_field(value extras ${index} "^[^:]*: +(.*)$")
  expect_equal("${entry}'s extra field in the central directory, in bytes" "${value}" 0)
  entry_field(value times ${index} "^.*\\): +(.*)$")
  expect_equal("${entry}'s time in the central directory" "${value}" "${central_time}")
  entry_field(value local_times ${index} "^[^']*'(.*)'$")
  expect_equal("${entry}'s time in its local header" "${value}" "${local_time}")
endforeach()
unset(ENV{TZ})
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${SCRATCH}/unpacked")

# readme.txt, for Notepad on every Windows and for a console's type and more.
file(READ "${SCRATCH}/unpacked/readme.txt" readme HEX)
if(NOT readme MATCHES "^efbbbf")
  message(FATAL_ERROR "readme.txt does not begin with the UTF-8 byte order mark")
endif()
string(REGEX REPLACE "(..)" " \\1" readme "${readme}")
string(REGEX MATCHALL " 0d 0a" crlf "${readme}")
string(REGEX MATCHALL " 0a" lf "${readme}")
list(LENGTH crlf crlf_count)
list(LENGTH lf lf_count)
if(crlf_count EQUAL 0 OR NOT crlf_count EQUAL lf_count)
  message(FATAL_ERROR "readme.txt: ${lf_count} line ends, ${crlf_count} of them CR LF")
endif()
set(ENV{LC_ALL} C.UTF-8)
output_of(columns "${WC_PROGRAM}" -L "${SCRATCH}/unpacked/readme.txt")
unset(ENV{LC_ALL})
string(REGEX REPLACE " .*" "" columns "${columns}")
if(columns GREATER 79)
  message(FATAL_ERROR "readme.txt: its widest line takes ${columns} columns, more than 79")
endif()

# vksnd.exe, packed and as linked.
set(ENV{TZ} UTC0)
output_of(headers "${OBJDUMP}" -p "${SCRATCH}/unpacked/vksnd.exe")
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
foreach(import IN LISTS imports)
  string(TOLOWER "${import}" import)
  if(NOT import MATCHES "dll name: (kernel32|msvcrt|user32|advapi32|ntdll)\\.dll")
    message(FATAL_ERROR "vksnd.exe needs a DLL that Windows does not ship: ${import}")
  endif()
endforeach()
output_of(sections "${OBJDUMP}" -h "${SCRATCH}/unpacked/vksnd.exe")
if(sections MATCHES "\\.debug_" OR NOT headers MATCHES "\n[ \t]+symbols stripped\n")
  message(FATAL_ERROR "vksnd.exe in the zip is not stripped")
endif()
function(expect_pe_time what headers seconds)
  string(REGEX MATCH "Time/Date[ \t]+([^\n]+)" ignored "${headers}")
  string(REGEX REPLACE "[ \t]+" " " stamp "${CMAKE_MATCH_1}")
  ctime_text(expected ${seconds})
  expect_equal("the PE time stamp of ${what}" "${stamp}" "${expected}")
endfunction()
expect_pe_time("vksnd.exe in the zip" "${headers}" ${epoch})
output_of(linked_headers "${OBJDUMP}" -p "${LINKED_EXE}")
expect_pe_time("vksnd.exe as linked" "${linked_headers}" 0)
unset(ENV{TZ})

file(SHA256 "${ZIP}" sha256)
file(SIZE "${ZIP}" zip_size)
file(READ "${ZIP}.sha256" checksum_line)
expect_equal("the checksum beside the zip" "${checksum_line}" "${sha256}  ${zip_name}\n")

# The build record.
string(REGEX REPLACE "\\.zip$" ".buildinfo" buildinfo "${ZIP}")
file(READ "${buildinfo}" record)
string(REGEX MATCH "\nCommit: ([^\n]*)\n" ignored "${record}")
expect_equal("the commit in the build record" "${CMAKE_MATCH_1}" "${commit_line}")
string(REGEX MATCH "\nSource-Date-Epoch: ([^\n]*)\n" ignored "${record}")
expect_equal("the time of the sources in the build record" "${CMAKE_MATCH_1}" "${epoch}")

# The build's settings that change its bytes, from its cache: the build type and its flags, and
# every option of the project's own but those that a Windows build's bytes do not depend on.
file(STRINGS "${CACHE}" cache REGEX "^CMAKE_BUILD_TYPE:")
string(REGEX REPLACE "^[^=]*=" "" build_type "${cache}")
string(TOUPPER "${build_type}" config)
file(STRINGS "${CACHE}" cache
     REGEX "^(CMAKE_BUILD_TYPE|CMAKE_(CXX|EXE_LINKER)_FLAGS(_${config})?|VKSND_[A-Z_]+):[A-Z]+=")
list(FILTER cache EXCLUDE REGEX "^VKSND_(WERROR|DRIVE_ROOT|WINDOWS_EXE):")
string(REGEX MATCH "\nBuild-Options:\n(( [^\n]*\n)*)" ignored "${record}")
set(options "${CMAKE_MATCH_1}")
foreach(entry IN LISTS cache)
  string(REGEX REPLACE "^([A-Z_0-9]+):[A-Z]+=(.*)$" "\\1=\\2" setting "${entry}")
  string(FIND "${options}" " ${setting}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the build record's options lack ${setting}:\n${options}")
  endif()
endforeach()

# The packages whose files the link takes in (its start files and libraries, as the compiler
# driver names them), the binutils that strip and link, zip and cmake.
execute_process(COMMAND "${CXX}" -static "-###" vksnd.o -o vksnd.exe ERROR_VARIABLE driver OUTPUT_QUIET)
string(REGEX MATCH "[^\n]*collect2[^\n]*" link "${driver}")
separate_arguments(link UNIX_COMMAND "${link}")
set(linked "${OBJDUMP}" "${ZIP_PROGRAM}" "${CMAKE_COMMAND}")
foreach(argument IN LISTS link)
  if(argument MATCHES "^/.*\\.o$")
    list(APPEND linked "${argument}")
  elseif(argument MATCHES "^-l(.+)$")
    output_of(library "${CXX}" -print-file-name=lib${CMAKE_MATCH_1}.a)
    if(IS_ABSOLUTE "${library}")
      list(APPEND linked "${library}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES linked)
foreach(file IN LISTS linked)
  file(REAL_PATH "${file}" file)
  execute_process(COMMAND "${DPKG_QUERY_PROGRAM}" -S "${file}" OUTPUT_VARIABLE owner ERROR_QUIET)
  if(owner MATCHES "^([^ ,:]+)[,:]")
    set(package ${CMAKE_MATCH_1})
    output_of(version "${DPKG_QUERY_PROGRAM}" -W -f=\${Version} ${package})
    string(FIND "${record}" "\n ${package} (= ${version})" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the build record does not name ${package} (= ${version}), which holds ${file}:\n${record}")
    endif()
  endif()
endforeach()
string(FIND "${record}" "\nChecksums-Sha256:\n ${sha256} ${zip_size} ${zip_name}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the build record does not name the zip's checksum and size:\n${record}")
endif()
message("${zip_name}: ${entries}; imports: ${imports}; build record:\n${record}")
