# Read by cpack before it makes a build's .deb, in a native build and in the
# i386 build that the native one's cpack starts itself: each is a build of
# its own, whose release files go to the same folder.
#   - this build's tarball (its target release_archive), first;
#   - the native build only: the i386 .deb and tarball, cross-compiled with
#     Debian's i686 compiler in i386/ and packed by a cpack of its own;
#     then the two Windows zips, cross-compiled with MinGW-w64 in
#     windows32/ and windows/ (each build's target release_archive).
# A nested build is configured and built here, with the same
# SOURCE_DATE_EPOCH. Each file made here is added to SHA256SUMS as it comes;
# the .deb, after cpack has made it (cmake/sha256sums.cmake).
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
function(zelkBuild build)
  execute_process(COMMAND ${CPACK_ZELK_CMAKE_COMMAND} --build ${build} ${ARGN}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The build ${build} could not be built")
  endif()
endfunction()
# The archive that the target release_archive of build makes, copied to the
# packages' folder and added to SHA256SUMS there.
function(zelkShipArchive build archive)
  zelkBuild(${build} --target release_archive)
  file(COPY ${build}/${archive} DESTINATION ${CPACK_PACKAGE_DIRECTORY})
  execute_process(
    COMMAND ${CPACK_ZELK_CMAKE_COMMAND} -DDIR=${CPACK_PACKAGE_DIRECTORY} -DFILES=${archive} -DADD=ON
            -P ${CPACK_ZELK_SOURCE_DIR}/cmake/sha256sums.cmake
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "SHA256SUMS could not be written for ${archive}")
  endif()
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  zelkShipArchive(${CPACK_ZELK_BINARY_DIR} ${CPACK_ZELK_ARCHIVE})

  if(CPACK_ZELK_I386)
    set(zelkI386Build ${CPACK_ZELK_BINARY_DIR}/i386)
    zelkConfigure(${zelkI386Build} "Debian's i686 cross compiler (g++-i686-linux-gnu)"
                  -DCMAKE_TOOLCHAIN_FILE=${CPACK_ZELK_SOURCE_DIR}/cmake/linux-i686.cmake
                  -DZELK_PACKAGE_DIRECTORY=${CPACK_PACKAGE_DIRECTORY} -DZELK_PACKAGE_I386=OFF
                  -DZELK_PACKAGE_WINDOWS=OFF)
    zelkBuild(${zelkI386Build})
    execute_process(COMMAND ${CPACK_ZELK_CPACK_COMMAND} -G DEB
                            --config ${zelkI386Build}/CPackConfig.cmake
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "cpack of the i386 build failed")
    endif()
  endif()

  if(CPACK_ZELK_WINDOWS)
    foreach(width 32 64)
      if(width EQUAL 32)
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
      zelkShipArchive(${zelkWindowsBuild} zelk-setup-${CPACK_PACKAGE_VERSION}-win${width}.zip)
    endforeach()
  endif()
endif()
