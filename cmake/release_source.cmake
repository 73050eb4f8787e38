# What the release records of its sources: the time its files carry, where that time came from,
# and the commit they are checked out at.
#
# release_source(<source dir> <epoch var> <origin var> <commit var> <tree var>)
#   epoch   SOURCE_DATE_EPOCH when set, else the time of the commit that the source dir is
#           checked out at (its committer's), else 315532800 (1980-01-01, the earliest time a
#           zip can hold)
#   origin  "SOURCE_DATE_EPOCH", "the commit" or "no git checkout"
#   commit  the commit's hash, or empty where the source dir is no checkout of its own
#   tree    "modified" where the checkout holds changes that are not committed (or files that
#           git does not know and does not ignore), else "clean"
# Only a checkout of the sources themselves counts, not one that happens to hold them in a folder:
# that checkout's commit says nothing of these files.
function(release_source source_dir out_epoch out_origin out_commit out_tree)
  set(epoch 315532800)
  set(origin "no git checkout")
  set(commit "")
  set(tree "clean")
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM)
    execute_process(COMMAND "${GIT_PROGRAM}" -C "${source_dir}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE top_failed ERROR_QUIET)
    file(REAL_PATH "${source_dir}" source)
    if(NOT top_failed)
      file(REAL_PATH "${top}" top)
    endif()
    if(NOT top_failed AND top STREQUAL source)
      execute_process(COMMAND "${GIT_PROGRAM}" -C "${source_dir}" log -1 --format=%H%n%ct
                      OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
        set(commit ${CMAKE_MATCH_1})
        set(epoch ${CMAKE_MATCH_2})
        set(origin "the commit")
      endif()
      execute_process(COMMAND "${GIT_PROGRAM}" -C "${source_dir}" status --porcelain
                      OUTPUT_VARIABLE changes RESULT_VARIABLE status_failed ERROR_QUIET)
      if(status_failed OR NOT changes STREQUAL "")
        set(tree "modified")
      endif()
    endif()
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(origin "SOURCE_DATE_EPOCH")
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a time in seconds: ${epoch}")
    endif()
  endif()
  set(${out_epoch} ${epoch} PARENT_SCOPE)
  set(${out_origin} "${origin}" PARENT_SCOPE)
  set(${out_commit} "${commit}" PARENT_SCOPE)
  set(${out_tree} "${tree}" PARENT_SCOPE)
endfunction()
