# Makes a README.TXT for DOS or Windows (cmake -DTEMPLATE=... -DMENU=...
# -DPROGRAM=... -DVERSION=... -DTARGET=... -P): the template with the menu's
# description, which both systems share, in place of @ZELK_MENU@, the
# command's name in place of @PROGRAM@ and the version in place of
# @PROJECT_VERSION@, every line end as CR LF, as the two systems' editors
# expect.
cmake_policy(VERSION 3.16)
file(READ "${TEMPLATE}" text)
file(READ "${MENU}" menu)
string(REPLACE "@ZELK_MENU@\n" "${menu}" text "${text}")
string(REPLACE "@PROGRAM@" "${PROGRAM}" text "${text}")
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TARGET}" "${text}")
