# Runs the sandbox build of vksnd on a generated sample disc: drive q is DEMO_DIR/drives/q,
# and the files land in DEMO_DIR/work.
file(REMOVE_RECURSE "${DEMO_DIR}")
file(MAKE_DIRECTORY "${DEMO_DIR}/drives/q" "${DEMO_DIR}/work")
execute_process(COMMAND "${MAKE_SAMPLE}" "${DEMO_DIR}/drives/q/music.mtf" COMMAND_ERROR_IS_FATAL ANY)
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
