# ZELKSET.COM from the zelk-setup target of a DOS build (cmake/dos-i386.cmake):
# linked at offset 0x100 by dos/com.ld, then its bytes taken out as they will
# lie in memory. A .COM over the limit fails the build. Where mtools is
# installed, zelkset.img is the floppy that carries it.
set(ZELK_COM_LIMIT 16384)
target_sources(zelk-setup PRIVATE dos/crt0.cc dos/runtime.cc dos/dos_calls.cc)
set_target_properties(zelk-setup PROPERTIES OUTPUT_NAME zelkset.elf
                      LINK_DEPENDS ${CMAKE_SOURCE_DIR}/dos/com.ld)
target_link_options(zelk-setup PRIVATE "LINKER:-T,${CMAKE_SOURCE_DIR}/dos/com.ld"
                    "LINKER:--gc-sections")

find_program(ZELK_OBJCOPY NAMES llvm-objcopy objcopy REQUIRED)
add_custom_command(
  OUTPUT ZELKSET.COM
  COMMAND ${ZELK_OBJCOPY} -O binary $<TARGET_FILE:zelk-setup> ZELKSET.COM
  COMMAND ${CMAKE_COMMAND} -DFILE=ZELKSET.COM -DLIMIT=${ZELK_COM_LIMIT}
          -P ${CMAKE_SOURCE_DIR}/cmake/check_size.cmake
  DEPENDS zelk-setup ${CMAKE_SOURCE_DIR}/cmake/check_size.cmake
  COMMENT "ZELKSET.COM")
add_custom_target(zelkset_com ALL DEPENDS ZELKSET.COM)

find_program(ZELK_MFORMAT mformat)
find_program(ZELK_MCOPY mcopy)
if(ZELK_MFORMAT AND ZELK_MCOPY)
  add_custom_command(
    OUTPUT zelkset.img
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/dos/README.TXT -DTARGET=README.TXT
            -P ${CMAKE_SOURCE_DIR}/cmake/dos_text.cmake
    COMMAND ${CMAKE_COMMAND} -E remove -f zelkset.img
    COMMAND ${ZELK_MFORMAT} -C -f 1440 -v ZELKSET -i zelkset.img ::
    COMMAND ${ZELK_MCOPY} -i zelkset.img ZELKSET.COM README.TXT ::
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/ZELKSET.COM ${CMAKE_SOURCE_DIR}/dos/README.TXT
            ${CMAKE_SOURCE_DIR}/cmake/dos_text.cmake
    COMMENT "zelkset.img")
  add_custom_target(zelkset_img ALL DEPENDS zelkset.img)
else()
  message(WARNING "mtools (mformat, mcopy) not found: zelkset.img is not made")
endif()
