# The release packages of a native build, made by one cpack call (README.md,
# Packages): zelk-setup_<version>_amd64.deb from the install rules, the i386
# .deb and the two Windows zips, which cmake/packages.cmake builds with the
# cross compilers when cpack comes to them.
set(CPACK_GENERATOR DEB ZIP)
set(ZELK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages CACHE PATH "Where cpack leaves the packages")
set(CPACK_PACKAGE_DIRECTORY ${ZELK_PACKAGE_DIRECTORY})
option(ZELK_PACKAGE_I386 "Make the i386 .deb beside this build's" ON)
set(CPACK_ZELK_I386 ${ZELK_PACKAGE_I386})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup utility for the ZELK48 interface card")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"zelk-setup keeps the settings of the ZELK48 interface card in the file
ZELK.ENV in the current directory: the card's base address, its interrupt
line, the default path for move files and two port addresses. It shows them
with the positions of the card's switches and jumpers, changes them through a
numbered menu and saves them on request. It runs at a terminal or with its
answers from a pipe.")
set(ZELK_PACKAGE_MAINTAINER "zelk-setup maintainers <maintainers@zelk-setup.example>"
    CACHE STRING "Maintainer field of the .deb")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZELK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/packages.cmake)
# SHA256SUMS beside the packages, for sha256sum -c.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/sha256sums.cmake)
# Every time stamp in the packages is the date of the latest entry of
# doc/changelog, so that the same commit gives the same bytes wherever and
# whenever it is built.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/changelog)
file(STRINGS ${CMAKE_SOURCE_DIR}/doc/changelog zelkTrailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" zelkChangelogDate "${zelkTrailer}")
execute_process(COMMAND date -u -d "${zelkChangelogDate}" +%s OUTPUT_VARIABLE zelkEpoch
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zelkResult)
if(NOT zelkResult EQUAL 0 OR NOT zelkEpoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "doc/changelog: no date in the trailer line of its latest entry")
endif()
set(CPACK_ZELK_SOURCE_DATE_EPOCH ${zelkEpoch})
set(CPACK_ZELK_CMAKE_COMMAND ${CMAKE_COMMAND})
set(CPACK_ZELK_CPACK_COMMAND ${CMAKE_CPACK_COMMAND})
set(CPACK_ZELK_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_ZELK_SOURCE_DIR ${CMAKE_SOURCE_DIR})
include(CPack)
