# ZELKSET.COM from the zelk-setup target of a DOS build (cmake/dos-i386.cmake):
# linked at offset 0x100 by dos/com.ld, then its bytes taken out as they will
# lie in memory. A .COM over the limit fails the build. Where mtools is
# installed, zelkset.img is the floppy that carries it.
set(ZELK_COM_LIMIT 20480)
target_sources(zelk-setup PRIVATE dos/crt0.cc dos/runtime.cc dos/dos_calls.cc)
# DOS runs one program at a time: the save's steps that it does without are
# left out of the core at compile time (settings/env_file_io.h).
target_compile_definitions(settings PUBLIC ZELK_ONE_PROGRAM_AT_A_TIME)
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

# README.TXT, and ZELKSET.ZIP: the program as a FreeDOS package, with its
# README.TXT and its APPINFO/ZELKSET.LSM, every name 8.3 and upper case, with
# the modes and no owner that cmake/archive.cmake gives whoever builds it.
# The LSM's date and maintainer are those of the latest entry of
# doc/changelog, so that the package and the .deb of one version agree.
add_custom_command(
  OUTPUT README.TXT
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_SOURCE_DIR}/doc/README-dos.TXT.in
          -DMENU=${CMAKE_SOURCE_DIR}/doc/menu.txt -DPROGRAM=ZELKSET
          -DVERSION=${PROJECT_VERSION} -DTARGET=README.TXT
          -P ${CMAKE_SOURCE_DIR}/cmake/readme_text.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/README-dos.TXT.in ${CMAKE_SOURCE_DIR}/doc/menu.txt
          ${CMAKE_SOURCE_DIR}/cmake/readme_text.cmake
  COMMENT "README.TXT")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/changelog)
file(STRINGS ${CMAKE_SOURCE_DIR}/doc/changelog zelkTrailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT zelkTrailer MATCHES "^ -- (.+>)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
  message(FATAL_ERROR "doc/changelog: no trailer line in its latest entry")
endif()
set(ZELK_MAINTAINER "${CMAKE_MATCH_1}")
set(zelkDay "${CMAKE_MATCH_2}")
set(zelkYear "${CMAKE_MATCH_4}")
set(zelkMonths Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND zelkMonths "${CMAKE_MATCH_3}" zelkMonth)
math(EXPR zelkMonth "${zelkMonth} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" zelkMonth "${zelkMonth}")
string(REGEX REPLACE "^([0-9])$" "0\\1" zelkDay "${zelkDay}")
set(ZELK_RELEASE_DATE "${zelkYear}-${zelkMonth}-${zelkDay}")
# The time stamps of the package and the floppy: the latest entry's, in UTC,
# whenever and wherever they are made; the floppy's serial number too.
string(REGEX REPLACE "^ -- .*>  " "" zelkChangelogDate "${zelkTrailer}")
execute_process(COMMAND date -u -d "${zelkChangelogDate}" +%s OUTPUT_VARIABLE zelkEpoch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
math(EXPR zelkSerial "${zelkEpoch}" OUTPUT_FORMAT HEXADECIMAL)
string(REPLACE "0x" "" zelkSerial "${zelkSerial}")
set(zelkFixedTimes ${CMAKE_COMMAND} -E env TZ=UTC SOURCE_DATE_EPOCH=${zelkEpoch})
configure_file(${CMAKE_SOURCE_DIR}/doc/ZELKSET.LSM.in package/APPINFO/ZELKSET.LSM @ONLY
               NEWLINE_STYLE CRLF)

set(ZELK_PACKAGE_NAMES APPINFO/ZELKSET.LSM BIN/ZELKSET.COM DOC/ZELKSET/README.TXT)
string(REPLACE ";" "," zelkPackageNames "${ZELK_PACKAGE_NAMES}")
add_custom_command(
  OUTPUT ZELKSET.ZIP
  COMMAND ${CMAKE_COMMAND} -E copy ZELKSET.COM package/BIN/ZELKSET.COM
  COMMAND ${CMAKE_COMMAND} -E copy README.TXT package/DOC/ZELKSET/README.TXT
  COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_CURRENT_BINARY_DIR}/package -DNAMES=${zelkPackageNames}
          -DARCHIVE=${CMAKE_CURRENT_BINARY_DIR}/ZELKSET.ZIP -DEPOCH=${zelkEpoch}
          -P ${CMAKE_SOURCE_DIR}/cmake/archive.cmake
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/ZELKSET.COM ${CMAKE_CURRENT_BINARY_DIR}/README.TXT
          ${CMAKE_CURRENT_BINARY_DIR}/package/APPINFO/ZELKSET.LSM ${CMAKE_SOURCE_DIR}/cmake/archive.cmake
  COMMENT "ZELKSET.ZIP")
set(ZELK_RELEASE_FILES ZELKSET.COM ZELKSET.ZIP)

find_program(ZELK_MFORMAT mformat)
find_program(ZELK_MCOPY mcopy)
if(ZELK_MFORMAT AND ZELK_MCOPY)
  add_custom_command(
    OUTPUT zelkset.img
    COMMAND ${CMAKE_COMMAND} -E remove -f zelkset.img
    COMMAND ${zelkFixedTimes} ${ZELK_MFORMAT} -C -f 1440 -v ZELKSET -N ${zelkSerial} -i zelkset.img ::
    COMMAND ${zelkFixedTimes} ${ZELK_MCOPY} -i zelkset.img ZELKSET.COM README.TXT ZELKSET.ZIP ::
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/ZELKSET.COM ${CMAKE_CURRENT_BINARY_DIR}/README.TXT
            ${CMAKE_CURRENT_BINARY_DIR}/ZELKSET.ZIP
    COMMENT "zelkset.img")
  list(APPEND ZELK_RELEASE_FILES zelkset.img)
else()
  message(WARNING "mtools (mformat, mcopy) not found: zelkset.img is not made")
endif()

# SHA256SUMS beside them, for sha256sum -c.
string(REPLACE ";" "," zelkSumFiles "${ZELK_RELEASE_FILES}")
add_custom_command(
  OUTPUT SHA256SUMS
  COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_CURRENT_BINARY_DIR} -DFILES=${zelkSumFiles}
          -P ${CMAKE_SOURCE_DIR}/cmake/sha256sums.cmake
  DEPENDS ${ZELK_RELEASE_FILES} ${CMAKE_SOURCE_DIR}/cmake/sha256sums.cmake
  COMMENT "SHA256SUMS")
add_custom_target(zelkset_release ALL DEPENDS SHA256SUMS)
# A native build with ZELK_DOS_BUILD naming this folder checks them
# (dos_package_tests; .ci/dos.sh runs it).
