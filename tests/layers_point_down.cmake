# Preprocesses a one-line source that includes HEADER with the include folders of one layer
# library (INCLUDES, joined by "|"), then gives the same source, as a file of the library's
# FOLDER, to the include check the library's build runs (CHECK, with its SEEN trees and REFUSED
# prefixes), and checks the outcome: EXPECT "found" wants both to pass, EXPECT "refused" wants
# one of them to refuse the header (not there for that library, or not to be named by it). Run
# by CTest for a table of headers below and above each library (tests/CMakeLists.txt).
foreach(var CXX INCLUDES HEADER EXPECT WORK CHECK ROOT FOLDER SEEN REFUSED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK}")
string(MAKE_C_IDENTIFIER "${HEADER}" stem)
set(probe "${WORK}/${stem}.cpp")
file(WRITE "${probe}" "#include \"${HEADER}\"\n")
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags)
foreach(dir IN LISTS dirs)
  list(APPEND flags "-I${dir}")
endforeach()
execute_process(COMMAND "${CXX}" -std=c++20 -E ${flags} "${probe}" -o "${WORK}/${stem}.i"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
set(reached FALSE)
if(result EQUAL 0)
  set(reached TRUE)
  set(checked "${WORK}/tree/${FOLDER}/${stem}.cpp")
  file(WRITE "${checked}" "#include \"${HEADER}\"\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DFILES=${checked} -DSTAMP=${WORK}/${stem}.stamp -DROOT=${WORK}/tree
                          "-DSEEN=${ROOT}|${SEEN}" "-DREFUSED=${REFUSED}" -P "${CHECK}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
endif()
if(EXPECT STREQUAL "found")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be found but was not:\n${errors}")
  endif()
  message(STATUS "${HEADER} is found")
elseif(EXPECT STREQUAL "refused")
  if(reached)
    string(FIND "${errors}" "Includes refused" missing)
  else()
    string(FIND "${errors}" "${HEADER}: No such file or directory" missing)
  endif()
  if(result EQUAL 0 OR missing EQUAL -1)
    message(FATAL_ERROR "${HEADER} should not be reachable but was (exit ${result}):\n${errors}")
  endif()
  message(STATUS "${HEADER} is refused")
else()
  message(FATAL_ERROR "EXPECT is found or refused, not ${EXPECT}")
endif()
