# The release's epoch, from each of its sources, in checkouts made in SCRATCH:
#   SOURCE_DATE_EPOCH set         that time, whatever the checkout says
#   a checkout of the sources     its commit's time, and the commit: the committer's time, which
#                                 an amended commit does not share with its author's; also when
#                                 the folder is named through a link or with a trailing /
#   a checkout with changes       the same, and a tree that is not clean
#   sources in no checkout        1980-01-01, and no commit
#   sources copied into a folder  1980-01-01 and no commit, not the time of the checkout that
#   of another checkout           holds them
#   cmake -DSCRATCH=<dir> -P release_source_tests.cmake

cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/release_source.cmake)

set(author_time 1699990000)
set(commit_time 1700000002)
set(other_time 1600000000)
set(no_time 315532800)
unset(ENV{SOURCE_DATE_EPOCH})
file(REMOVE_RECURSE "${SCRATCH}")
# git looks for a checkout no further up than the scratch folder.
set(ENV{GIT_CEILING_DIRECTORIES} "${SCRATCH}")
find_program(GIT_PROGRAM git REQUIRED)

# A checkout in dir with one commit, committed at time (and written at author_time, if given).
function(make_checkout dir time)
  set(author ${time})
  if(ARGC GREATER 2)
    set(author ${ARGV2})
  endif()
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/CMakeLists.txt" "project(sources)\n")
  set(ENV{GIT_AUTHOR_DATE} "@${author} +0000")
  set(ENV{GIT_COMMITTER_DATE} "@${time} +0000")
  foreach(step "init -q" "add CMakeLists.txt" "-c user.name=test -c user.email=test@invalid commit -q -m sources")
    separate_arguments(arguments UNIX_COMMAND "${step}")
    execute_process(COMMAND "${GIT_PROGRAM}" ${arguments} WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endfunction()

function(expect_source what dir expected_epoch expected_origin expected_commit)
  set(expected_tree clean)
  if(ARGC GREATER 5)
    set(expected_tree ${ARGV5})
  endif()
  release_source("${dir}" epoch origin commit tree)
  if(NOT epoch STREQUAL expected_epoch OR NOT origin STREQUAL expected_origin OR NOT commit STREQUAL expected_commit
     OR NOT tree STREQUAL expected_tree)
    message(FATAL_ERROR "${what}: epoch ${epoch} from ${origin}, commit '${commit}', tree ${tree}; expected "
                        "${expected_epoch} from ${expected_origin}, commit '${expected_commit}', tree ${expected_tree}")
  endif()
  message("${what}: ${epoch} from ${origin}, tree ${tree}")
endfunction()

make_checkout("${SCRATCH}/checkout" ${commit_time} ${author_time})
execute_process(COMMAND "${GIT_PROGRAM}" rev-parse HEAD WORKING_DIRECTORY "${SCRATCH}/checkout"
                OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
expect_source("a checkout of the sources" "${SCRATCH}/checkout" ${commit_time} "the commit" ${head})
expect_source("a checkout named with a trailing /" "${SCRATCH}/checkout/" ${commit_time} "the commit" ${head})
file(CREATE_LINK "${SCRATCH}/checkout" "${SCRATCH}/link" SYMBOLIC)
expect_source("a checkout named through a link" "${SCRATCH}/link" ${commit_time} "the commit" ${head})
file(APPEND "${SCRATCH}/checkout/CMakeLists.txt" "# changed\n")
expect_source("a checkout with a change" "${SCRATCH}/checkout" ${commit_time} "the commit" ${head} modified)
execute_process(COMMAND "${GIT_PROGRAM}" checkout -q CMakeLists.txt WORKING_DIRECTORY "${SCRATCH}/checkout"
                COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${SCRATCH}/checkout/new.cpp" "")
expect_source("a checkout with a new file" "${SCRATCH}/checkout" ${commit_time} "the commit" ${head} modified)
file(REMOVE "${SCRATCH}/checkout/new.cpp")

set(ENV{SOURCE_DATE_EPOCH} 1234567891)
expect_source("SOURCE_DATE_EPOCH in a checkout" "${SCRATCH}/checkout" 1234567891 "SOURCE_DATE_EPOCH" ${head})
unset(ENV{SOURCE_DATE_EPOCH})

file(MAKE_DIRECTORY "${SCRATCH}/plain")
file(WRITE "${SCRATCH}/plain/CMakeLists.txt" "project(sources)\n")
expect_source("sources in no checkout" "${SCRATCH}/plain" ${no_time} "no git checkout" "")

make_checkout("${SCRATCH}/other" ${other_time})
file(COPY "${SCRATCH}/plain/" DESTINATION "${SCRATCH}/other/vendor/vksnd")
expect_source("sources in a folder of another checkout" "${SCRATCH}/other/vendor/vksnd" ${no_time} "no git checkout" "")

file(REMOVE_RECURSE "${SCRATCH}")
