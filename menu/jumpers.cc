#include "menu/jumpers.h"

#include "console/console.h"
#include "settings/env_settings.h"

namespace {

constexpr int kFirstSwitchMask = 0x20;
constexpr int kSwitchCount = 5;
constexpr int kFirstJumperVector = 10;  // line 2

// One ON among six: every row is as long as the others.
const char kJumperRows[][24] = {
    "ON OFF OFF OFF OFF OFF\n",  // line 2
    "OFF ON OFF OFF OFF OFF\n",  // line 3
    "OFF OFF ON OFF OFF OFF\n",  // line 4
    "OFF OFF OFF ON OFF OFF\n",  // line 5
    "OFF OFF OFF OFF ON OFF\n",  // line 6
    "OFF OFF OFF OFF OFF ON\n",  // line 7
};

// "OFF " when the bit under mask is set, else "ON ".
void showSwitch(int16_t value, int16_t mask) {
  if (value & mask) printFixedText("OFF ");
  else printFixedText("ON ");
}

}  // namespace

void showJumperJP10() {
  printFixedText("\nSettings for JP10 {base address} = ");
  int mask = kFirstSwitchMask;
  for (int i = 0; i < kSwitchCount; ++i, mask <<= 1) showSwitch(EnvSettings.baseAddr, mask);
}

void showJumperJP12() {
  printFixedText("\nSetting for JP12 {interrupt line} = ");
  uint16_t row = static_cast<uint16_t>(EnvSettings.intVect - kFirstJumperVector);
  if (row < sizeof kJumperRows / sizeof kJumperRows[0]) printFixedText(kJumperRows[row]);
}
