# The release packages of a native build, made by one cpack call (README.md,
# Packages): zelk-setup_<version>_amd64.deb from the install rules, and the
# Windows zip, which cmake/packages.cmake builds with the MinGW-w64 toolchain
# when cpack comes to it.
set(CPACK_GENERATOR DEB ZIP)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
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
set(CPACK_ZELK_CMAKE_COMMAND ${CMAKE_COMMAND})
set(CPACK_ZELK_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_ZELK_WINDOWS_BUILD_DIR ${CMAKE_BINARY_DIR}/windows)
include(CPack)
