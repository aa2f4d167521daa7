# Fails when a file of a layer includes what its folder may not reach:
#   - a path that climbs out of its folder ("../x.h", "a/../../x.h") or starts at the root: such
#     an include is found beside the file before any include folder, so it would reach a folder
#     the file's library does not link. Includes name a file from the top of their tree instead
#     ("core/app/platform.h", "board/board.h");
#   - a path under one of the REFUSED prefixes (the game names none of the SDK's inside:
#     "host/", "platform/");
#   - a header private to another folder: one whose opening comment says "Private to" (found
#     below ROOT or one of the SEEN roots), included from outside its own folder;
#   - a computed include (#include MACRO): its path is known only to the preprocessor, so this
#     check could not read it, and none is allowed.
#   cmake -DFILES=<file>|<file>... -DSTAMP=<file written on success> -DROOT=<the layer's tree>
#         [-DSEEN=<tree>|<tree>...] [-DREFUSED=<prefix>|<prefix>...] -P KsIncludeCheck.cmake
if(NOT DEFINED FILES OR NOT DEFINED STAMP OR NOT DEFINED ROOT)
  message(FATAL_ERROR "FILES, STAMP and ROOT must be set")
endif()
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "|" ";" seen "${ROOT}|${SEEN}")
string(REPLACE "|" ";" refused "${REFUSED}")

# True (in out) when the header's opening lines mark it private to its folder.
function(private_header path out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(root IN LISTS seen)
    if(root AND EXISTS "${root}/${path}" AND NOT IS_DIRECTORY "${root}/${path}")
      file(STRINGS "${root}/${path}" marks LIMIT_COUNT 20 REGEX "^[ \t]*//.*Private to ")
      if(marks)
        set(${out} TRUE PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
endfunction()

set(faults)
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    continue()
  endif()
  file(RELATIVE_PATH rel "${ROOT}" "${file}")
  get_filename_component(ownFolder "${rel}" DIRECTORY)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" shown)
    if(NOT line MATCHES "include[ \t]*[\"<]([^\">]*)[\">]")
      if(line MATCHES "^[ \t]*#[ \t]*include([^_A-Za-z0-9]|$)")
        list(APPEND faults "${file}: ${shown} (a computed include: name the file)")
      endif()
      continue()
    endif()
    set(path "${CMAKE_MATCH_1}")
    if(path MATCHES "(^|/)\\.\\.(/|$)" OR path MATCHES "^/")
      list(APPEND faults "${file}: ${shown} (leaves its folder: name the file from the top of its tree)")
      continue()
    endif()
    set(outside FALSE)
    foreach(prefix IN LISTS refused)
      string(FIND "${path}" "${prefix}" at)
      if(at EQUAL 0)
        list(APPEND faults "${file}: ${shown} (${prefix} is not for this library: use the interface above it)")
        set(outside TRUE)
      endif()
    endforeach()
    get_filename_component(headerFolder "${path}" DIRECTORY)
    if(NOT outside AND NOT headerFolder STREQUAL ownFolder)
      private_header("${path}" private)
      if(private)
        list(APPEND faults "${file}: ${shown} (private to ${headerFolder})")
      endif()
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "Includes refused (the folder may not reach them):\n  ${shown}")
endif()
file(WRITE "${STAMP}" "")
