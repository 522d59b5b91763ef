# Read by cpack once for each generator of CMakeLists.txt, and by the cpack
# calls that it starts itself for the packages of the other builds: each is
# a build of its own, inside this one, whose packages go to the same folder.
#   DEB   this build's .deb; first, the i386 .deb, cross-compiled with
#         Debian's i686 compiler in i386/ and packed by a cpack of its own
#   ZIP   the 64-bit Windows zip, cross-compiled with MinGW-w64 in windows/;
#         first, the 32-bit zip (windows32/), by a cpack call of this
#         configuration with CPACK_ZELK_WINDOWS_WIDTH=32
# A nested build is configured, built and installed by the cpack that packs
# it (its preinstall target), with the same SOURCE_DATE_EPOCH.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_ZELK_SOURCE_DATE_EPOCH})

function(zelkConfigure build needs)
  execute_process(
    COMMAND ${CPACK_ZELK_CMAKE_COMMAND} -S ${CPACK_ZELK_SOURCE_DIR} -B ${build}
            -G ${CPACK_CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF ${ARGN}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The build ${build} for the packages could not be configured; it needs "
                        "${needs}")
  endif()
endfunction()
function(zelkPack)
  execute_process(COMMAND ${CPACK_ZELK_CPACK_COMMAND} ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack ${ARGN} failed")
  endif()
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_ZELK_I386)
  set(zelkI386Build ${CPACK_ZELK_BINARY_DIR}/i386)
  zelkConfigure(${zelkI386Build} "Debian's i686 cross compiler (g++-i686-linux-gnu)"
                -DCMAKE_TOOLCHAIN_FILE=${CPACK_ZELK_SOURCE_DIR}/cmake/linux-i686.cmake
                -DZELK_PACKAGE_DIRECTORY=${CPACK_PACKAGE_DIRECTORY} -DZELK_PACKAGE_I386=OFF)
  execute_process(COMMAND ${CPACK_ZELK_CMAKE_COMMAND} --build ${zelkI386Build}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The i386 build could not be built")
  endif()
  zelkPack(-G DEB --config ${zelkI386Build}/CPackConfig.cmake)
endif()

if(CPACK_GENERATOR STREQUAL "ZIP")
  if(NOT CPACK_ZELK_WINDOWS_WIDTH)
    zelkPack(-G ZIP --config ${CPACK_ZELK_BINARY_DIR}/CPackConfig.cmake
             -D CPACK_ZELK_WINDOWS_WIDTH=32)
    set(CPACK_ZELK_WINDOWS_WIDTH 64)
  endif()
  if(CPACK_ZELK_WINDOWS_WIDTH EQUAL 32)
    set(zelkWindowsBuild ${CPACK_ZELK_BINARY_DIR}/windows32)
    set(zelkToolchain mingw-w64-i686.cmake)
    set(zelkCompiler g++-mingw-w64-i686)
  else()
    set(zelkWindowsBuild ${CPACK_ZELK_BINARY_DIR}/windows)
    set(zelkToolchain mingw-w64-x86_64.cmake)
    set(zelkCompiler g++-mingw-w64-x86-64)
  endif()
  zelkConfigure(${zelkWindowsBuild} "MinGW-w64 (Debian: ${zelkCompiler})"
                -DCMAKE_TOOLCHAIN_FILE=${CPACK_ZELK_SOURCE_DIR}/cmake/${zelkToolchain})
  # cpack builds it (its preinstall target) before it installs it.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${zelkWindowsBuild};zelk-setup;zip;/")
  set(CPACK_PACKAGE_FILE_NAME "zelk-setup-${CPACK_PACKAGE_VERSION}-win${CPACK_ZELK_WINDOWS_WIDTH}")
endif()
