# Fails when the program named by GAME holds a developer tool: the console and its roll printer
# and command line, the debug menus, their start-up, or the track editor. Run by CTest on the
# release program the test build makes beside the tests.
if(NOT EXISTS "${GAME}")
  message(FATAL_ERROR "no program at ${GAME}")
endif()
execute_process(COMMAND nm -C "${GAME}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm could not read ${GAME}")
endif()
foreach(tool IN ITEMS "console::" "roll_printer::" "edit::print" "menu_ent::" "debug_macros::" "dev_tools_init"
                      "obj_track::editor_frame" "ent_track_clicky::")
  string(FIND "${symbols}" "${tool}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the release program holds the developer tool ${tool}")
  endif()
endforeach()
message(STATUS "the release program holds no developer tool")
