# Gives the .deb the same modes whatever the builder's umask, where cpack
# would take them from the files it writes. Run by cpack twice:
#   before it packs (CPACK_PRE_BUILD_SCRIPTS): the folders that the install
#   made in the staging folder, which it makes under the umask, 0755;
#   after (CPACK_POST_BUILD_SCRIPTS, before the package is copied out): the
#   modes in the .deb's ar headers of its three members, 0644.
cmake_policy(VERSION 3.16)

if(NOT DEFINED CPACK_PACKAGE_FILES)
  execute_process(COMMAND find . -type d -exec chmod 0755 {} +
                  WORKING_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The folders of ${CPACK_TEMPORARY_INSTALL_DIRECTORY} could not be made 0755")
  endif()
  return()
endif()

# An ar archive is "!<arch>\n" and, for each member, a header of 60 bytes
# (name 16, time 12, owner 6, group 6, mode 8 in octal, size 10, "`\n"),
# then its bytes, padded to an even length.
set(mode "${CPACK_TOPLEVEL_DIRECTORY}/ar-mode")
file(WRITE "${mode}" "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" end)
  set(at 8)
  while(at LESS end)
    file(READ "${deb}" size OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${size}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member at ${at}")
    endif()
    math(EXPR modeAt "${at} + 40")
    execute_process(COMMAND dd if=${mode} of=${deb} bs=1 seek=${modeAt} conv=notrunc status=none
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${deb}: the mode of the ar member at ${at} could not be written")
    endif()
    math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
