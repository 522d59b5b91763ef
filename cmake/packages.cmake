# Read by cpack once for each generator of CMakeLists.txt. The zip holds the
# Windows program, so for the zip the same sources are cross-compiled with
# MinGW-w64 in a build of their own, inside this one, and the zip is made
# from that build's zip component instead of from this build.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(zelkWindowsBuild ${CPACK_ZELK_WINDOWS_BUILD_DIR})
  execute_process(
    COMMAND ${CPACK_ZELK_CMAKE_COMMAND} -S ${CPACK_ZELK_SOURCE_DIR} -B ${zelkWindowsBuild}
            -G ${CPACK_CMAKE_GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${CPACK_ZELK_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
            -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF
    RESULT_VARIABLE zelkResult)
  if(NOT zelkResult EQUAL 0)
    message(FATAL_ERROR "The Windows build for the zip could not be configured; it needs "
                        "MinGW-w64 (Debian: g++-mingw-w64-x86-64)")
  endif()
  # cpack builds it (its preinstall target) before it installs it.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${zelkWindowsBuild};zelk-setup;zip;/")
  set(CPACK_PACKAGE_FILE_NAME "zelk-setup-${CPACK_PACKAGE_VERSION}-win64")
endif()
