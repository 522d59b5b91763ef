# The release files of a native build, made by one cpack call (README.md,
# Packages): zelk-setup_<version>_amd64.deb from the install rules and
# zelk-setup-<version>-linux-x86_64.tar.gz, the i386 .deb and tarball, and
# the two Windows zips, which cmake/packages.cmake builds with the cross
# compilers when cpack comes to them. Every build but DOS's can make its own
# archive, the target release_archive: a Linux build its tarball, a Windows
# build its zip.

# Every time stamp in the packages is the date of the latest entry of
# doc/changelog, so that the same commit gives the same bytes wherever and
# whenever it is built.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/changelog)
file(STRINGS ${CMAKE_SOURCE_DIR}/doc/changelog zelkTrailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" zelkChangelogDate "${zelkTrailer}")
execute_process(COMMAND date -u -d "${zelkChangelogDate}" +%s OUTPUT_VARIABLE ZELK_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zelkResult)
if(NOT zelkResult EQUAL 0 OR NOT ZELK_RELEASE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "doc/changelog: no date in the trailer line of its latest entry")
endif()

# ARCHIVE (in the build folder) holding one folder, FOLDER: the program of
# the target PROGRAM, stripped, and the DOCUMENTS beside it; made by
# cmake/archive.cmake from a copy of them in release/.
function(zelkReleaseArchive archive folder program)
  set(stage ${CMAKE_BINARY_DIR}/release)
  set(programName $<TARGET_FILE_NAME:${program}>)
  set(names ${folder} ${folder}/${programName})
  set(copies "")
  foreach(document IN LISTS ARGN)
    get_filename_component(name ${document} NAME)
    list(APPEND names ${folder}/${name})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${document} ${stage}/${folder}/${name})
  endforeach()
  string(REPLACE ";" "," names "${names}")
  add_custom_command(
    OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${folder}
    COMMAND ${CMAKE_STRIP} -o ${stage}/${folder}/${programName} $<TARGET_FILE:${program}>
    ${copies}
    COMMAND ${CMAKE_COMMAND} -DDIR=${stage} -DNAMES=${names}
            -DARCHIVE=${CMAKE_BINARY_DIR}/${archive} -DEPOCH=${ZELK_RELEASE_EPOCH}
            -P ${CMAKE_SOURCE_DIR}/cmake/archive.cmake
    DEPENDS ${program} ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/archive.cmake
    COMMENT ${archive} VERBATIM)
  add_custom_target(release_archive DEPENDS ${archive})
endfunction()

if(WIN32)
  # zelk-setup-<version>-win32.zip or -win64.zip: the program and the README
  # with the line ends Windows editors expect.
  math(EXPR zelkWidth "${CMAKE_SIZEOF_VOID_P} * 8")
  set(zelkFolder zelk-setup-${PROJECT_VERSION}-win${zelkWidth})
  zelkReleaseArchive(${zelkFolder}.zip ${zelkFolder} zelk-setup ${CMAKE_BINARY_DIR}/README.TXT)
  return()
endif()
if(ZELK_DOS)
  return()
endif()

# The tarball's program is the same program linked statically, so that it
# runs on any Linux of the kernel that the C library asks for (3.2 for
# Debian 12's), whatever C library that system has or lacks; it needs
# nothing of the C library's that loads a module at run time (the user and
# host name lookups), and a warning of the linker, such as the one for those,
# fails the build. It is built only for the tarball: a sanitizer cannot link
# statically.
add_executable(zelk-setup-static EXCLUDE_FROM_ALL main.cc ${ZELK_CONSOLE} ${ZELK_FILE_IO})
target_link_libraries(zelk-setup-static PRIVATE menu)
target_link_options(zelk-setup-static PRIVATE -static LINKER:--fatal-warnings)
set_target_properties(zelk-setup-static PROPERTIES OUTPUT_NAME zelk-setup
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/static)
# zelk-setup-<version>-linux-x86_64.tar.gz, or -linux-i686: the program, its
# manual page and the user's README.
set(zelkFolder zelk-setup-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
zelkReleaseArchive(${zelkFolder}.tar.gz ${zelkFolder} zelk-setup-static
                   ${CMAKE_SOURCE_DIR}/doc/zelk-setup.1 ${CMAKE_BINARY_DIR}/README)

set(CPACK_GENERATOR DEB)
set(ZELK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages CACHE PATH "Where cpack leaves the packages")
set(CPACK_PACKAGE_DIRECTORY ${ZELK_PACKAGE_DIRECTORY})
option(ZELK_PACKAGE_I386 "Make the i386 .deb and tarball beside this build's" ON)
set(CPACK_ZELK_I386 ${ZELK_PACKAGE_I386})
option(ZELK_PACKAGE_WINDOWS "Make the two Windows zips beside this build's packages" ON)
set(CPACK_ZELK_WINDOWS ${ZELK_PACKAGE_WINDOWS})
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
# The same modes whatever the umask, and SHA256SUMS beside the packages, for
# sha256sum -c.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_modes.cmake
    ${CMAKE_SOURCE_DIR}/cmake/sha256sums.cmake)
set(CPACK_ZELK_SOURCE_DATE_EPOCH ${ZELK_RELEASE_EPOCH})
set(CPACK_ZELK_CMAKE_COMMAND ${CMAKE_COMMAND})
set(CPACK_ZELK_CPACK_COMMAND ${CMAKE_CPACK_COMMAND})
set(CPACK_ZELK_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_ZELK_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_ZELK_ARCHIVE ${zelkFolder}.tar.gz)
include(CPack)
