# Packs the release zip for Windows users: vksnd.exe, stripped, and readme.txt, in that order,
# and beside it the zip's checksum in the format that sha256sum -c reads. One commit gives the
# same bytes wherever and whenever it is packed: the PE header's time stamp and the entries' times
# are the commit's (SOURCE_DATE_EPOCH when set), and make_zip stores no owner, mode or local time.
#   cmake -DSTRIP=... -DMAKE_ZIP=... -DEXE=... -DREADME=... -DSOURCE_DIR=... -DZIP=... -P package_release.cmake

# The time of the commit that SOURCE_DIR is checked out at, or of none: 1980-01-01, the
# earliest time a zip can hold.
function(release_epoch out_epoch out_origin)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out_epoch} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    set(${out_origin} "SOURCE_DATE_EPOCH" PARENT_SCOPE)
    return()
  endif()
  set(epoch 315532800)
  set(origin "no git checkout")
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM)
    execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE top_failed ERROR_QUIET)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(NOT top_failed)
      file(REAL_PATH "${top}" top)
    endif()
    # Only a checkout of the sources themselves, not one that happens to hold them.
    if(NOT top_failed AND top STREQUAL source)
      execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" log -1 --format=%ct
                      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(commit_time MATCHES "^[0-9]+$")
        set(epoch ${commit_time})
        set(origin "the commit")
      endif()
    endif()
  endif()
  set(${out_epoch} ${epoch} PARENT_SCOPE)
  set(${out_origin} "${origin}" PARENT_SCOPE)
endfunction()

release_epoch(epoch origin)
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a time in seconds: ${epoch}")
endif()

set(staging "${ZIP}.staging")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}")
# strip writes the PE header's time stamp anew, from SOURCE_DATE_EPOCH when that is set.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}"
                        "${STRIP}" -o "${staging}/vksnd.exe" "${EXE}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${MAKE_ZIP}" "${ZIP}" "${epoch}" "${staging}/vksnd.exe" "${README}"
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${staging}")

file(SHA256 "${ZIP}" sha256)
get_filename_component(zip_name "${ZIP}" NAME)
file(WRITE "${ZIP}.sha256" "${sha256}  ${zip_name}\n")
message(STATUS "${zip_name}: sha256 ${sha256}; time stamps from ${origin} (${epoch})")
