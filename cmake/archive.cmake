# Packs the members NAMES (paths in DIR, each folder before what it holds)
# into ARCHIVE, a zip or a .tar.gz by its name, so that the same files give
# the same bytes whoever builds them and under whatever umask: every member
# read for all and written by its owner alone, the programs and the folders
# run or searched by all, each stamped with the time EPOCH (seconds, UTC),
# and no builder's owner kept: root in the tarball, none in the zip.
#   cmake -DDIR=... -DNAMES=a,a/b -DARCHIVE=... -DEPOCH=... -P cmake/archive.cmake
# CMake's own archiver cannot leave the owner out of a zip, so the zip is
# Info-ZIP's (Debian: zip), which takes each member's mode and time from the
# file and, with -X, no owner; the tarball is GNU tar's, told the owner.
cmake_policy(VERSION 3.16)
string(REPLACE "," ";" NAMES "${NAMES}")

function(zelkRun)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${result}")
  endif()
endfunction()

string(TOLOWER "${ARCHIVE}" kind)
find_program(ZELK_ZIP zip)
if(kind MATCHES "\\.zip$" AND NOT ZELK_ZIP)
  message(FATAL_ERROR "${ARCHIVE} needs Info-ZIP's zip (Debian: zip)")
endif()
file(REMOVE "${ARCHIVE}")
zelkRun(chmod u=rwX,go=rX ${NAMES})
zelkRun(touch -h -d @${EPOCH} ${NAMES})
if(kind MATCHES "\\.zip$")
  # A zip's times are local; UTC makes them the same everywhere.
  zelkRun(${CMAKE_COMMAND} -E env TZ=UTC ${ZELK_ZIP} -X -q -9 "${ARCHIVE}" ${NAMES})
elseif(kind MATCHES "\\.tar\\.gz$")
  execute_process(COMMAND tar --create --file=- --format=gnu --no-recursion --owner=0 --group=0
                          --numeric-owner ${NAMES}
                  COMMAND gzip -n -9
                  WORKING_DIRECTORY "${DIR}" OUTPUT_FILE "${ARCHIVE}" RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0")
    file(REMOVE "${ARCHIVE}")
    message(FATAL_ERROR "tar | gzip for ${ARCHIVE}: ${results}")
  endif()
else()
  message(FATAL_ERROR "${ARCHIVE}: neither a .zip nor a .tar.gz")
endif()
