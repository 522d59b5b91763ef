// The program's whole flow: load the settings, run the menu until Quit, and
// ask whether to save what was changed.
#pragma once

// Returns the exit status: 0, or 1 when a save was asked for and failed.
int runSetupMenu();

// One menu pass's screen: the jumper rows and the six numbered lines.
void showMenu();

// Reads the answer to the save question and carries it out. Gives the exit
// status, as runSetupMenu: 1 when the answer was yes and the file could not
// be written, else 0.
int confirmAndSave();
