# stv_subsystem(<target> [DIRS <subfolders...>] [EXCLUDE <files...>] [DEPS <targets...>])
#
# One static library per subsystem folder, made of every .cpp/.c below the
# folder (no list to keep in step: drop a file in and it builds). DIRS limits
# the library to those subfolders, for a folder that builds one library per
# layer; EXCLUDE leaves out files (relative to the folder) that another target
# of the folder builds.
function(stv_subsystem target)
  cmake_parse_arguments(S "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  set(roots ${CMAKE_CURRENT_SOURCE_DIR})
  if(S_DIRS)
    list(TRANSFORM S_DIRS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE roots)
  endif()
  set(srcs "")
  foreach(root IN LISTS roots)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  foreach(file IN LISTS S_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// no sources yet\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${target} STATIC ${srcs})
  target_link_libraries(${target} PUBLIC ${S_DEPS})
endfunction()
