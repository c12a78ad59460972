# Each layer sees only what it may touch: a target's include path is a view
# of the tree in the build folder, links to its own folders and to the
# headers it offers, so an include of anything else does not build (the
# Walls.* tests check it).
#   lumo5_view(target [PUBLIC path...] [PRIVATE path...])
# PUBLIC paths (folders or headers) are seen by the target and whoever
# links it, PRIVATE paths by the target alone; paths from the tree's root.
function(lumo5_view target)
  cmake_parse_arguments(PARSE_ARGV 1 VIEW "" "" "PUBLIC;PRIVATE")
  foreach(scope PUBLIC PRIVATE)
    set(view ${CMAKE_BINARY_DIR}/views/${target}_${scope})
    foreach(path ${VIEW_${scope}})
      get_filename_component(parent ${view}/${path} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      if(NOT IS_SYMLINK ${view}/${path})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${view}/${path} SYMBOLIC)
      endif()
    endforeach()
    if(VIEW_${scope})
      target_include_directories(${target} ${scope} ${view})
    endif()
  endforeach()
endfunction()
