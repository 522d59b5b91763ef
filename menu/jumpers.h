// The JP10 switch row and the JP12 jumper row that match the settings held
// in memory, so that the operator can set the card to match the file.
#pragma once

// The JP10 heading and the five switches for bits 5 to 9 of baseAddr. No line
// end: whatever follows starts with one of its own.
void showJumperJP10();

// The JP12 heading and, for lines 2 to 7, the row with its line end; for any
// other intVect the heading alone.
void showJumperJP12();
