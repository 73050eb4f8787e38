# Runs the sandbox build of vksnd on a generated sample disc: drive q is DEMO_DIR/drives/q, and
# the files land in DEMO_DIR/work. It fails unless the tool succeeds and leaves exactly the files
# that the sample disc holds, byte for byte, as the disc's maker wrote them to DEMO_DIR/expected.
#   cmake -DMAKE_SAMPLE=... -DVKSND=... -DDEMO_DIR=... -P demo.cmake
if(NOT IS_ABSOLUTE "${DEMO_DIR}" OR NOT MAKE_SAMPLE OR NOT VKSND)
  message(FATAL_ERROR "usage: cmake -DMAKE_SAMPLE=... -DVKSND=... -DDEMO_DIR=<absolute path> -P demo.cmake")
endif()
file(REMOVE_RECURSE "${DEMO_DIR}")
file(MAKE_DIRECTORY "${DEMO_DIR}/drives/q" "${DEMO_DIR}/work" "${DEMO_DIR}/expected")
execute_process(COMMAND "${MAKE_SAMPLE}" "${DEMO_DIR}/drives/q/music.mtf" "${DEMO_DIR}/expected"
                COMMAND_ERROR_IS_FATAL ANY)
file(SIZE "${DEMO_DIR}/drives/q/music.mtf" archive_size)
message("Sample disc: ${DEMO_DIR}/drives/q/music.mtf (${archive_size} bytes)")
message("$ cd ${DEMO_DIR}/work && vksnd q")
execute_process(COMMAND "${VKSND}" q WORKING_DIRECTORY "${DEMO_DIR}/work" RESULT_VARIABLE status
                OUTPUT_VARIABLE console ERROR_VARIABLE console)
message("${console}exit status ${status}; files written:")
file(GLOB written RELATIVE "${DEMO_DIR}/work" "${DEMO_DIR}/work/*")
foreach(name IN LISTS written)
  file(SIZE "${DEMO_DIR}/work/${name}" size)
  message("  ${name}  ${size} bytes")
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vksnd failed on the sample disc")
endif()
file(GLOB expected RELATIVE "${DEMO_DIR}/expected" "${DEMO_DIR}/expected/*")
if(NOT written STREQUAL expected)
  message(FATAL_ERROR "the files written are not those of the sample disc: ${expected}")
endif()
foreach(name IN LISTS expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${DEMO_DIR}/expected/${name}" "${DEMO_DIR}/work/${name}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${name} does not hold the bytes of its entry on the sample disc")
  endif()
endforeach()
