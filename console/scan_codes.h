// The PC keyboard's scan codes, as a key wait gives them after a 0 for a key
// without a character: DOS gives them as they are, and the decoders of the
// terminal (terminal_keys.cc) and of the Windows console (windows_keys.cc)
// turn what their systems report into them.
#pragma once

constexpr int kScanF1 = 59;  // F1 to F10 are 59 to 68
constexpr int kScanHome = 71, kScanUp = 72, kScanPageUp = 73;
constexpr int kScanLeft = 75, kScanRight = 77;
constexpr int kScanEnd = 79, kScanDown = 80, kScanPageDown = 81;
constexpr int kScanInsert = 82, kScanDelete = 83;
constexpr int kScanF11 = 133, kScanF12 = 134;  // as the BIOS's extended keyboard reads give them
