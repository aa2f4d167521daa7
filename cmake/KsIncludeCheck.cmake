# Fails when a file includes a path that climbs out of its folder ("../x.h", "a/../../x.h") or
# starts at the root: such an include is found beside the file before any include folder, so it
# would reach a folder the file's library does not link. Includes name a file from the top of
# their tree instead ("core/app/platform.h", "board/board.h").
#   cmake -DFILES=<file>|<file>... -DSTAMP=<file written on success> -P KsIncludeCheck.cmake
if(NOT DEFINED FILES OR NOT DEFINED STAMP)
  message(FATAL_ERROR "FILES and STAMP must be set")
endif()
string(REPLACE "|" ";" files "${FILES}")
set(faults)
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "include[ \t]*[\"<]([^\">]*)[\">]")
      set(path "${CMAKE_MATCH_1}")
      if(path MATCHES "(^|/)\\.\\.(/|$)" OR path MATCHES "^/")
        string(STRIP "${line}" shown)
        list(APPEND faults "${file}: ${shown}")
      endif()
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "Includes that leave their folder (name the file from the top of its tree, "
                      "from a folder the library links):\n  ${shown}")
endif()
file(WRITE "${STAMP}" "")
