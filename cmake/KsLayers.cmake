# Folders as layers, for the SDK (kslib/) and the game (game/) alike.
#
# ks_layer_library(<target> <root> <folder> <stage> <sources>... [SEES <root>...]
#                  [REFUSES <prefix>...])
#   The static library of one source folder. It sees only the headers of the folders it names
#   as dependencies: it gets an include folder of its own under <stage> holding a link to
#   <root>/<folder>, and passes that folder on to whoever links it. An #include of a folder the
#   library does not link (above all, one above it) finds no file and does not compile. Before
#   the library builds, the folder's files are checked (cmake/KsIncludeCheck.cmake), for what an
#   include folder cannot keep out: a quoted include is also looked for beside the file that
#   includes it, before any include folder, so "../app/platform.h" would reach a folder above
#   all the same, and an include whose path climbs out of its folder ("..") or starts at the
#   root fails the build; so does an include of a header private to another folder (its opening
#   comment says "Private to"; the trees named after SEES are searched for it as well as
#   <root>), and one whose path starts with a prefix named after REFUSES (a folder the library may
#   not name even where a header it uses needs it), and a computed include (#include MACRO),
#   whose path the check could not read.
#
# ks_layers_point_down(<what> <target>... [BELOW <target>...])
#   The layers bottom to top. Fails the configuration when a target links a target at or above
#   it in the list, or takes its headers (a $<TARGET_PROPERTY:...,INTERFACE_INCLUDE_DIRECTORIES>
#   include folder), so the folders stack one way and an upward include cannot be made to
#   compile by linking upward. A target of the project that is not in the list counts as above
#   every layer (an aggregate such as kslib or gamelib reaches every folder), unless it is named
#   after BELOW: what lies under all the layers (the SDK under the game, a wrapped library).
#   Imported targets (the system's libraries) are not ranked. A plain include folder (a path,
#   not a target's) is refused when it lies inside the layers' tree, another layer's staged
#   folder or the project's sources outside the build tree: `${KSLIB_SRC}` would show every
#   folder, above as well as below. Call it once all the links are made.

set(KS_INCLUDE_CHECK ${CMAKE_CURRENT_LIST_DIR}/KsIncludeCheck.cmake)

function(ks_layer_library target root folder stage)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "SEES;REFUSES")
  add_library(${target} STATIC ${arg_UNPARSED_ARGUMENTS})
  set(dir ${stage}/${target})
  string(JOIN "|" seen ${arg_SEES})
  string(JOIN "|" refused ${arg_REFUSES})
  # What the include check is given, for the probes of tests/CMakeLists.txt as well.
  set_target_properties(${target} PROPERTIES KS_LAYER_ROOT ${root} KS_LAYER_FOLDER ${folder}
    KS_LAYER_STAGE ${dir} KS_LAYER_SEES "${seen}" KS_LAYER_REFUSES "${refused}")
  get_filename_component(parent ${dir}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${root}/${folder} ${dir}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${dir})

  # The include check of the folder's own files, run again whenever one of them changes.
  file(GLOB_RECURSE checked CONFIGURE_DEPENDS
       ${root}/${folder}/*.h ${root}/${folder}/*.hpp ${root}/${folder}/*.cpp ${root}/${folder}/*.c)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/include_check/${target}.stamp)
  string(JOIN "|" files ${checked})
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DFILES=${files}" -DSTAMP=${stamp} -DROOT=${root} "-DSEEN=${seen}"
            "-DREFUSED=${refused}" -P ${KS_INCLUDE_CHECK}
    DEPENDS ${checked} ${KS_INCLUDE_CHECK}
    COMMENT "Checking the includes of ${folder}"
    VERBATIM)
  add_custom_target(${target}_include_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_include_check)
endfunction()

function(ks_layers_point_down what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BELOW")
  set(layers ${arg_UNPARSED_ARGUMENTS})
  foreach(target IN LISTS layers)
    list(FIND layers ${target} rank)
    ks_layer_plain_includes(${what} ${target})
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
      if(usedRank EQUAL -1)
        # Not a layer: a project target counts as above every layer unless it lies below them.
        if(NOT TARGET ${used} OR ${used} IN_LIST arg_BELOW)
          continue()
        endif()
        get_target_property(imported ${used} IMPORTED)
        if(imported)
          continue()
        endif()
        message(FATAL_ERROR "${what}: ${target} uses ${used}, a target of the project that is not "
                            "one of the layers and not below them, so it counts as above ${target}; "
                            "link the folders it needs instead. The layers bottom to top are: ${layers}")
      elseif(usedRank GREATER_EQUAL rank)
        message(FATAL_ERROR "${what}: ${target} uses ${used}, which is not below it; "
                            "the layers bottom to top are: ${layers}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Fails when a layer names a plain include folder that would show more than the folders it links:
# one inside the layers' tree (the root itself shows every folder), inside another layer's
# staged folder, or inside the project's sources outside the build tree.
function(ks_layer_plain_includes what target)
  get_target_property(root ${target} KS_LAYER_ROOT)
  get_target_property(own ${target} KS_LAYER_STAGE)
  if(NOT root OR NOT own)
    return()
  endif()
  get_filename_component(stages ${own} DIRECTORY)
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    foreach(item IN LISTS items)
      string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${item}" OR item STREQUAL own)
        continue()
      endif()
      cmake_path(IS_PREFIX root "${item}" NORMALIZE inRoot)
      cmake_path(IS_PREFIX stages "${item}" NORMALIZE inStages)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${item}" NORMALIZE inSources)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${item}" NORMALIZE inBuild)
      if(inRoot OR inStages OR (inSources AND NOT inBuild))
        message(FATAL_ERROR "${what}: ${target} names the include folder ${item}, inside the source "
                            "tree: it shows folders the layer does not link (above it as well as "
                            "below), so an upward include would compile; link the folders it needs "
                            "instead")
      endif()
    endforeach()
  endforeach()
endfunction()
