# Fails when a running-game test keeps state in a static local (a phase's sub-steps, a drag's
# stage, a flag of "done once"): such state outlives the step and the run that set it, and is
# not reset where the steps are. The steps keep it (TRunSteps::Part, ::Once, the route's part)
# or the run's record does. Constants and functions are not state; comment lines are not read.
#   cmake -DROOT=<tests/game/play> -P play_statics.cmake
#   cmake -DPROBE=ON -P play_statics.cmake      the matcher against a table of lines
cmake_policy(VERSION 3.20)

# An indented (function-local) static that is a variable: not const or constexpr, and not a
# function declaration.
function(static_state line out)
  set(${out} FALSE PARENT_SCOPE)
  if(line MATCHES "^[ \t]*//" OR NOT line MATCHES "^[ \t]+static[ \t]")
    return()
  endif()
  if(line MATCHES "^[ \t]+static[ \t]+(const|constexpr|inline[ \t]+const)[ \t]")
    return()
  endif()
  # A declaration whose first name is followed by an argument list: a function.
  if(line MATCHES "^[ \t]+static[ \t]+[A-Za-z0-9_:<>,*& \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*[(][^=;{]*[)][ \t]*(const)?[ \t]*([{;]|$)")
    return()
  endif()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

if(PROBE)
  set(faults)
  foreach(row IN ITEMS
      "refused|  static bool pressed = false, let_go = false;"
      "refused|      static int step = 0;"
      "refused|  static TPlayClicker play;"
      "refused|                 static bool seen = false;"
      "refused|  static std::vector<uint32_t> frames;"
      "passes|  static constexpr int kSteps = 8;"
      "passes|  static const char* const kNames[] = {\"a\"};"
      "passes|  static bool any_started(const record& r) {"
      "passes|static bool gDone = false;"
      "passes|  // static int step = 0;")
    string(FIND "${row}" "|" bar)
    string(SUBSTRING "${row}" 0 ${bar} expect)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${row}" ${from} -1 line)
    static_state("${line}" state)
    if((expect STREQUAL "refused") AND NOT state)
      string(APPEND faults "\n  not refused: ${line}")
    elseif((expect STREQUAL "passes") AND state)
      string(APPEND faults "\n  refused: ${line}")
    endif()
  endforeach()
  if(faults)
    message(FATAL_ERROR "The static-state check judged wrongly:${faults}")
  endif()
  message(STATUS "the static-state check refuses state and passes constants and functions")
  return()
endif()

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT or PROBE must be set")
endif()
file(GLOB_RECURSE files "${ROOT}/*.cpp" "${ROOT}/*.h")
set(faults)
foreach(file IN LISTS files)
  file(RELATIVE_PATH rel "${ROOT}" "${file}")
  file(STRINGS "${file}" lines REGEX "^[ \t]+static[ \t]")
  foreach(line IN LISTS lines)
    static_state("${line}" state)
    if(state)
      string(STRIP "${line}" shown)
      string(APPEND faults "\n  ${rel}: ${shown}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Running-game tests keep state in static locals (keep it in the steps or the "
                      "run's record):${faults}")
endif()
message(STATUS "no running-game test keeps state in a static local")
