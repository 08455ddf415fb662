# Assembles the default master boot code (mbr.asm) with nasm and turns the
# 426 bytes into engine/disk/mbr/default_boot_code.h in the build tree.
find_program(NASM_EXECUTABLE nasm REQUIRED)
set(STV_MBR_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/engine/disk/mbr)
add_custom_command(
  OUTPUT ${STV_MBR_DIR}/default_boot_code.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${STV_MBR_DIR}
  COMMAND ${NASM_EXECUTABLE} -f bin -o ${STV_MBR_DIR}/mbr.bin ${CMAKE_CURRENT_SOURCE_DIR}/disk/mbr/mbr.asm
  COMMAND ${CMAKE_COMMAND} -DIN=${STV_MBR_DIR}/mbr.bin -DOUT=${STV_MBR_DIR}/default_boot_code.h
          -P ${CMAKE_CURRENT_SOURCE_DIR}/disk/mbr/bin2h.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/disk/mbr/mbr.asm ${CMAKE_CURRENT_SOURCE_DIR}/disk/mbr/bin2h.cmake
  VERBATIM)
add_custom_target(stv_mbr_code DEPENDS ${STV_MBR_DIR}/default_boot_code.h)
add_dependencies(stv_engine stv_mbr_code)
target_include_directories(stv_engine PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
