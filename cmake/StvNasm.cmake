# stv_nasm_header(<target> HEADER <path> NAMESPACE <ns> [SIZE <bytes>]
#                 BLOCKS "<name>|<source>[|<nasm define>...]" ...)
#
# Assembles each block from our own nasm sources (relative to the current
# source folder) at build time and writes one header of byte arrays,
# `inline constexpr uint8_t <name>[<size>]` in namespace <ns>, at
# generated/<path> in the current binary folder. With SIZE every block must be
# exactly that long. <target> gets a dependency on the header and the
# generated folder on its include path.
find_program(NASM_EXECUTABLE nasm REQUIRED)
set(STV_NASM_EMBED ${CMAKE_CURRENT_LIST_DIR}/nasm_embed.cmake)

function(stv_nasm_header target)
  cmake_parse_arguments(N "" "HEADER;NAMESPACE;SIZE" "BLOCKS" ${ARGN})
  set(bin_dir ${CMAKE_CURRENT_BINARY_DIR}/nasm/${target})
  set(names "")
  set(bins "")
  set(sources "")
  foreach(entry IN LISTS N_BLOCKS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 src)
    set(defines "")
    list(LENGTH parts n)
    if(n GREATER 2)
      list(SUBLIST parts 2 -1 defines)
    endif()
    set(bin ${bin_dir}/${name}.bin)
    add_custom_command(OUTPUT ${bin}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${bin_dir}
      COMMAND ${NASM_EXECUTABLE} -f bin ${defines} -o ${bin} ${CMAKE_CURRENT_SOURCE_DIR}/${src}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${src}
      VERBATIM)
    list(APPEND names ${name})
    list(APPEND bins ${bin})
    list(APPEND sources ${src})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/generated/${N_HEADER})
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} "-DOUT=${header}" "-DNAMES=${names}" "-DFILES=${bins}"
            "-DNAMESPACE=${N_NAMESPACE}" "-DSIZE=${N_SIZE}" "-DSOURCES=${sources}"
            -P ${STV_NASM_EMBED}
    DEPENDS ${bins} ${STV_NASM_EMBED}
    VERBATIM)
  add_custom_target(${target}_nasm DEPENDS ${header})
  add_dependencies(${target} ${target}_nasm)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
endfunction()
