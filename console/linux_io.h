// What every console on Linux takes from the system, so that the console's
// file holds only its own terminal code: supplied by console/process_linux.cc,
// beside the process's seam (console/process_io.h).
#pragma once

#include <termios.h>

// Readies the process for a console, before anything else: a standard
// descriptor left closed is opened on /dev/null; a reader of standard output
// that goes, or a file-size limit, makes a write fail rather than end the
// program; at the exit the output is flushed and the terminal put back.
// Gives whether standard input is a terminal, whose mode it then puts in
// *found: every signal that ends the program puts that mode back first, and
// a stop puts it back until the program continues.
bool startLinuxConsole(struct termios* found);

// Sets the mode of standard input's terminal; it is set again after a stop.
void applyTerminalMode(const struct termios& mode);

// The mode as found, with line input and echo off and each byte a read of
// its own: Enter stays 13, and Ctrl-C, Ctrl-\ and Ctrl-Z stay signals.
struct termios singleKeyMode(const struct termios& found);

// Puts the terminal back as found; async-signal-safe, and harmless when no
// mode was applied.
void restoreTerminalMode();

// Whether a byte of standard input arrives within ms; never reads it.
bool inputArrivesWithin(int ms);

// One read of standard input: the bytes read, 0 at its end, -1 on an error.
// Standard input left non-blocking is waited for.
int readStandardInput(char* buf, int size);

// Writes all of data to standard output, ignoring errors; once its reader
// has gone, nothing more.
void writeStandardOutput(const char* data, int size);
