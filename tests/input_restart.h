// For the tests that run many sessions in one process (the script console,
// the DOS console's tests): the shared input buffer (console/input_buffer.cc)
// started anew, its bytes dropped and its end forgotten, so that the next
// bytes are taken as the start of input again.
#pragma once

void restartInput();
