# Packs the release for Windows users: ZIP holds vksnd.exe, stripped, and readme.txt, in that order,
# deflated by Info-ZIP's zip. Beside it go ZIP.sha256, the zip's checksum as sha256sum -c reads it,
# and the record of how it was built, vksnd-<version>-win64.buildinfo: the commit, the time stamps'
# epoch and where it came from, and the Debian packages whose bytes reach the zip.
#
# One commit gives the same zip wherever and whenever it is packed: the PE header's time stamp and
# the entries' times are the epoch (cmake/release_source.cmake), the files' modes are fixed before
# they are packed, so that no umask shows, zip runs in UTC and stores no extra field (-X: no owner,
# no other times) and no directory entry (-D).
# The record also names the settings of the build that change its bytes, read from its CACHE: the
# build type, CMake's compile and link flags for it, and every VKSND_ option but those that
# UNRECORDED lists (NAME,NAME...); and it says where the sources held changes that no commit has.
#   cmake -DSTRIP=... -DZIP_PROGRAM=... -DCXX=... -DLINKER=... -DEXE=... -DREADME=... -DSOURCE_DIR=...
#         -DCACHE=<CMakeCache.txt> -DUNRECORDED=... -DVERSION=... -DZIP=... -P package_release.cmake

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/release_source.cmake)

if(NOT ZIP_PROGRAM)
  message(FATAL_ERROR "packing the release needs Info-ZIP's zip (Debian zip)")
endif()

# The Debian packages, with their versions, that hold the files given: "name (= version)" each,
# sorted; files that dpkg does not know are left out.
function(owning_packages out_packages)
  find_program(DPKG_QUERY_PROGRAM dpkg-query)
  if(NOT DPKG_QUERY_PROGRAM)
    set(${out_packages} "" PARENT_SCOPE)
    return()
  endif()
  set(packages "")
  foreach(file IN LISTS ARGN)
    file(REAL_PATH "${file}" file)
    execute_process(COMMAND "${DPKG_QUERY_PROGRAM}" -S "${file}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE unknown ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT unknown AND owner MATCHES "^([^ ,]+): ")
      list(APPEND packages ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(versioned "")
  foreach(package IN LISTS packages)
    execute_process(COMMAND "${DPKG_QUERY_PROGRAM}" -W -f=\${Version} "${package}" OUTPUT_VARIABLE version
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND versioned "${package} (= ${version})")
  endforeach()
  set(${out_packages} "${versioned}" PARENT_SCOPE)
endfunction()

# What reaches the zip: the compiler and its C++ and support libraries, the MinGW-w64 runtime
# that is linked in, the linker and strip, zip itself and this cmake.
function(release_toolchain_packages out_packages)
  set(files "${CXX}" "${LINKER}" "${STRIP}" "${ZIP_PROGRAM}" "${CMAKE_COMMAND}")
  foreach(query -print-prog-name=cc1plus -print-libgcc-file-name -print-file-name=libstdc++.a
                -print-file-name=libmsvcrt.a)
    execute_process(COMMAND "${CXX}" ${query} OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(IS_ABSOLUTE "${file}")
      list(APPEND files "${file}")
    endif()
  endforeach()
  owning_packages(packages ${files})
  set(${out_packages} "${packages}" PARENT_SCOPE)
endfunction()

# NAME=VALUE of each setting in the cache that changes the release's bytes, in the cache's order.
function(build_options out_options)
  string(REPLACE "," ";" unrecorded "${UNRECORDED}")
  file(STRINGS "${CACHE}" build_type REGEX "^CMAKE_BUILD_TYPE:")
  string(REGEX REPLACE "^[^=]*=" "" build_type "${build_type}")
  string(TOUPPER "${build_type}" config)
  file(STRINGS "${CACHE}" entries REGEX "^(CMAKE_BUILD_TYPE|CMAKE_(CXX|EXE_LINKER)_FLAGS(_${config})?|VKSND_[A-Z_0-9]+):[A-Z]+=")
  set(options "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^([A-Z_0-9]+):[A-Z]+=(.*)$" "\\1" name "${entry}")
    string(REGEX REPLACE "^([A-Z_0-9]+):[A-Z]+=(.*)$" "\\1=\\2" setting "${entry}")
    if(NOT name IN_LIST unrecorded)
      list(APPEND options "${setting}")
    endif()
  endforeach()
  set(${out_options} "${options}" PARENT_SCOPE)
endfunction()

release_source("${SOURCE_DIR}" epoch origin commit tree)

set(staging "${ZIP}.staging")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}")
# strip writes the PE header's time stamp anew, from SOURCE_DATE_EPOCH when that is set.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}"
                        "${STRIP}" -o "${staging}/vksnd.exe" "${EXE}"
                COMMAND_ERROR_IS_FATAL ANY)
configure_file("${README}" "${staging}/readme.txt" COPYONLY)
file(CHMOD "${staging}/vksnd.exe" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                              WORLD_READ WORLD_EXECUTE)
file(CHMOD "${staging}/readme.txt" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND touch -d "@${epoch}" vksnd.exe readme.txt WORKING_DIRECTORY "${staging}"
                COMMAND_ERROR_IS_FATAL ANY)
# zip adds to a zip that exists: start from none.
file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 "${ZIP_PROGRAM}" -q -X -D "${ZIP}" vksnd.exe readme.txt
                WORKING_DIRECTORY "${staging}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${staging}")

file(SHA256 "${ZIP}" sha256)
file(SIZE "${ZIP}" zip_size)
get_filename_component(zip_name "${ZIP}" NAME)
file(WRITE "${ZIP}.sha256" "${sha256}  ${zip_name}\n")

# The build record, in the manner of a Debian .buildinfo, and as reproducible as the zip: no
# date, path or user.
string(REGEX REPLACE "\\.zip$" ".buildinfo" buildinfo "${ZIP}")
string(REGEX REPLACE "\\.zip$" "" release_name "${zip_name}")
set(commit_line "${commit}")
if(commit STREQUAL "")
  set(commit_line "none (the sources are not a git checkout)")
elseif(tree STREQUAL "modified")
  # Not a commit that git can check out: a rebuild from it would give other bytes.
  set(commit_line "${commit} (with uncommitted changes: not the release of that commit)")
endif()
release_toolchain_packages(packages)
if(packages STREQUAL "")
  set(packages "unknown (dpkg does not know the tools)")
endif()
list(JOIN packages ",\n " package_lines)
build_options(options)
list(JOIN options "\n " option_lines)
file(WRITE "${buildinfo}"
  "Format: 1.0\n"
  "Source: vksnd\n"
  "Version: ${VERSION}\n"
  "Release: ${release_name}\n"
  "Commit: ${commit_line}\n"
  "Source-Date-Epoch: ${epoch}\n"
  "Source-Date-Epoch-Origin: ${origin}\n"
  "Build-Options:\n ${option_lines}\n"
  "Installed-Build-Depends:\n ${package_lines}\n"
  "Checksums-Sha256:\n ${sha256} ${zip_size} ${zip_name}\n")
message(STATUS "${zip_name}: sha256 ${sha256}; time stamps from ${origin} (${epoch}); record in ${release_name}.buildinfo")
