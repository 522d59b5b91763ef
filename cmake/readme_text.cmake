# Makes a README for DOS, Windows or Linux (cmake -DTEMPLATE=... -DMENU=...
# -DPROGRAM=... -DVERSION=... -DTARGET=... [-DLINE_ENDS=LF] -P): the template
# with the menu's description, which all systems share, in place of
# @ZELK_MENU@, the command's name in place of @PROGRAM@ and the version in
# place of @PROJECT_VERSION@. Every line end is CR LF, as the DOS and Windows
# editors expect, or LF with LINE_ENDS=LF, for Linux.
cmake_policy(VERSION 3.16)
file(READ "${TEMPLATE}" text)
file(READ "${MENU}" menu)
string(REPLACE "@ZELK_MENU@\n" "${menu}" text "${text}")
string(REPLACE "@PROGRAM@" "${PROGRAM}" text "${text}")
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\r\n" "\n" text "${text}")
if(NOT LINE_ENDS STREQUAL "LF")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE "${TARGET}" "${text}")
