// The editors behind menu items 1 to 5. Each prompts for one setting, checks
// it where it has a rule, changes EnvSettings in place and raises
// settingsChanged when it changed something.
#pragma once

void editBaseAddr();
void editInterruptLine();
void editDataPath();
void editJogOutAddr();
void editBitPortAddr();
