# Fails when FILE is larger than LIMIT bytes (cmake -DFILE=... -DLIMIT=... -P).
file(SIZE ${FILE} size)
if(size GREATER LIMIT)
  file(REMOVE ${FILE})
  message(FATAL_ERROR "${FILE} is ${size} bytes, over its limit of ${LIMIT}")
endif()
message(STATUS "${FILE}: ${size} of at most ${LIMIT} bytes")
