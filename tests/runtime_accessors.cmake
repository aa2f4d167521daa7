# Fails when code below ROOT (the game's sources) reaches one of the runtime objects other than
# through its one accessor:
#   the game's Lua state    game_lua_state()               (base/game_script.h)
#   the game's script host  game_script()                  (set once, by app/game_globals.cpp)
#   the window manager      QM50::TWindowManager::Instance()
#   the platform            QM50::TPlatform::Instance()
# Refused: the state taken from a script object (`script->GetState()`) or from the window
# manager's script (`GetLuaState()`), the script taken from the window manager (`GetScript()`)
# or cast to a TScript, copies of the Lua state, the script host or the SDK's objects kept in a
# global or member (a g... or m... pointer or reference, const or not) or in a `static`, and the
# SDK's objects handed out by a function of the game's own. Comment lines are not read.
#   cmake -DROOT=<folder> -P runtime_accessors.cmake
cmake_policy(VERSION 3.20)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT must be set")
endif()

# Each rule: what it refuses, the accessor to use, the one file (below ROOT) allowed to match it
# or "-", and the regular expression (special characters in brackets: a macro's arguments lose
# their backslashes).
set(rules)
macro(rule what accessor allowed regex)
  list(LENGTH rules n)
  set(rule_${n}_what "${what}")
  set(rule_${n}_accessor "${accessor}")
  set(rule_${n}_allowed "${allowed}")
  set(rule_${n}_regex "${regex}")
  list(APPEND rules ${n})
endmacro()
set(sdk "(TWindowManager|TPlatform|TRenderer|TSoundManager)")
rule("the Lua state taken from a script" "game_lua_state()" "base/game_script.cpp"
     "[Ss]cript[A-Za-z0-9_]*([(][)])?[ \t]*(->|[.])[ \t]*GetState[ \t]*[(]")
rule("the Lua state taken from the window script" "game_lua_state()" "-" "GetLuaState[ \t]*[(]")
rule("the script taken from the window manager" "game_script()" "app/game_globals.cpp" "GetScript[ \t]*[(]")
rule("a cast to the script host" "game_script()" "app/game_globals.cpp" "dynamic_cast[ \t]*<([^>]*::)?TScript[ \t]*[*]")
# A global or member pointer or reference (g... or m..., const or not) that is not a function,
# and a static one of any name; the one place that keeps the script host is its accessor's file.
set(kept "(TWindowManager|TPlatform|TRenderer|TSoundManager|TScript|lua_State)")
rule("a kept copy of a runtime object" "its accessor" "base/game_script.cpp"
     "${kept}[ \t]*[*&][ \t]*(const[ \t]+)?[gm][A-Z][A-Za-z0-9_]*[ \t]*[^( \tA-Za-z0-9_]")
rule("a static copy of a runtime object" "its accessor" "base/game_script.cpp"
     "(^|[^A-Za-z0-9_])static[ \t]+(const[ \t]+)?([A-Za-z0-9_]*::)*${kept}[ \t]*[*&][ \t]*(const[ \t]+)?[A-Za-z_][A-Za-z0-9_]*[ \t]*([=;{]|$)")
rule("a game function handing out an SDK object" "its Instance()" "-" "game_(windows|platform|renderer|sound_manager)[ \t]*[(]")

file(GLOB_RECURSE files "${ROOT}/*.cpp" "${ROOT}/*.h")
set(faults)
foreach(file IN LISTS files)
  file(RELATIVE_PATH rel "${ROOT}" "${file}")
  file(STRINGS "${file}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    foreach(n IN LISTS rules)
      if(line MATCHES "${rule_${n}_regex}" AND NOT rel STREQUAL rule_${n}_allowed)
        string(STRIP "${line}" shown)
        string(APPEND faults "\n  ${rel}: ${rule_${n}_what} (use ${rule_${n}_accessor}): ${shown}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Runtime objects reached other than through their one accessor:${faults}")
endif()
message(STATUS "every runtime object is reached through its one accessor")
