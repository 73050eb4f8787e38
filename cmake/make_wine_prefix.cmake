# Makes the Wine prefix PREFIX unless it is there already; the environment names it.
if(EXISTS "${PREFIX}/system.reg")
  return()
endif()
execute_process(COMMAND "${WINEBOOT}" -i RESULT_VARIABLE status)
execute_process(COMMAND wineserver -w)
if(NOT status EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
  message(FATAL_ERROR "wineboot could not make the prefix ${PREFIX}")
endif()
