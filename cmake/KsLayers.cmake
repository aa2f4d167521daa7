# Folders as layers, for the SDK (kslib/) and the game (game/) alike.
#
# ks_layer_library(<target> <root> <folder> <stage> <sources>...)
#   The static library of one source folder. It sees only the headers of the folders it names
#   as dependencies: it gets an include folder of its own under <stage> holding a link to
#   <root>/<folder>, and passes that folder on to whoever links it. An #include of a folder the
#   library does not link (above all, one above it) finds no file and does not compile.
#
# ks_layers_point_down(<what> <target>...)
#   The layers bottom to top. Fails the configuration when a target links a target at or above
#   it in the list, or takes its headers (a $<TARGET_PROPERTY:...,INTERFACE_INCLUDE_DIRECTORIES>
#   include folder), so the folders stack one way and an upward include cannot be made to
#   compile by linking upward. Call it once all the links are made.

function(ks_layer_library target root folder stage)
  add_library(${target} STATIC ${ARGN})
  set(dir ${stage}/${target})
  get_filename_component(parent ${dir}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${root}/${folder} ${dir}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

function(ks_layers_point_down what)
  set(layers ${ARGN})
  foreach(target IN LISTS layers)
    list(FIND layers ${target} rank)
    set(uses)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INCLUDE_DIRECTORIES)
      get_target_property(items ${target} ${property})
      if(NOT items)
        continue()
      endif()
      foreach(item IN LISTS items)
        # A library inside a generator expression ($<LINK_ONLY:x>, $<LINK_LIBRARY:WHOLE_ARCHIVE,x>,
        # $<TARGET_PROPERTY:x,INTERFACE_INCLUDE_DIRECTORIES>) counts as the library.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.*)>$" "\\1" item "${item}")
        string(REGEX REPLACE "^\\$<TARGET_PROPERTY:([^,>]+),INTERFACE_INCLUDE_DIRECTORIES>$" "\\1" item "${item}")
        list(APPEND uses ${item})
      endforeach()
    endforeach()
    foreach(used IN LISTS uses)
      list(FIND layers ${used} usedRank)
      if(usedRank GREATER_EQUAL rank)
        message(FATAL_ERROR "${what}: ${target} uses ${used}, which is not below it; "
                            "the layers bottom to top are: ${layers}")
      endif()
    endforeach()
  endforeach()
endfunction()
