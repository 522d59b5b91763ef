# Copies SOURCE to TARGET with every line end as CR LF, as DOS's text files
# have them (cmake -DSOURCE=... -DTARGET=... -P).
file(READ ${SOURCE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TARGET} "${text}")
