/* The dialogue's texts as the tests and the benchmark's floor expect them,
 * written once: a change of wording is made here and in the menu's file that
 * prints it. String literals, so that C (bench/floor.c) and C++
 * (tests/screens.h) both take them. Line ends are LF. */
#ifndef ZELK_TESTS_DIALOGUE_TEXTS_H
#define ZELK_TESTS_DIALOGUE_TEXTS_H

#define TEXT_ERROR_START "ERROR: "
#define TEXT_CANT_FIND "Can't find ZELK.ENV\n"
#define TEXT_READ_ONLY "ZELK.ENV is read-only-\n"
#define TEXT_ITEM_PROMPT "Number of item to change : "
#define TEXT_SAVE_QUESTION "Save these changes on the ZELK.ENV file <y = yes, n = no> : "
#define TEXT_SAVING "Saving new ZELK.ENV file-\n"
#define TEXT_SAVE_FAILED TEXT_ERROR_START "Can't write ZELK.ENV-\n"
#define TEXT_NOT_SAVED "CHANGES NOT SAVED-\n"
#define TEXT_NO_CHANGES "NO CHANGES\n"
#define TEXT_HIT_ANY_KEY "hit any key-"
#define TEXT_PRESS_ANY_KEY "Press any key--"
#define TEXT_BASE_PROMPT "New base address for ZELK48 Card in hexadecimal : "
#define TEXT_LINE_PROMPT \
  "\nInterrupt line used by the ZELK16 Card in hexadecimal <range = 2 to 7> : "
#define TEXT_CAUTION                                                           \
  "CAUTION: use of lines 2 or 6 may interfere with normal computer operation-\n" \
  "We suggest you use another line-\n"
#define TEXT_PATH_PROMPT "New path for move files : "
#define TEXT_PRINTER_PORTS "\nLPT1 hexadecimal address = 378\nLPT2 hexadecimal address = 278\n\n"
#define TEXT_JOGBOX_PROMPT "New 'PAR. PORT' address for Jogbox in hexadecimal : "
#define TEXT_BIT_PORT_INTRO "<Select an address of '0' to disable 'EditBits' port>\n"
#define TEXT_BIT_PORT_RANGE \
  TEXT_ERROR_START "Bit port address must in the range of 100 to 3ff hexadecimal.\n"
#define TEXT_JP10_HEAD "\nSettings for JP10 {base address} = "
#define TEXT_JP12_HEAD "\nSetting for JP12 {interrupt line} = "

/* The menu's lines up to their values, and what follows a value in hex. */
#define TEXT_MENU_BASE "1: Base address for the ZELK48 Card = "
#define TEXT_MENU_LINE "2: Interrupt line = "
#define TEXT_MENU_PATH "3: Default path for move files = "
#define TEXT_MENU_JOG "4: Output port for jogbox = "
#define TEXT_MENU_BIT_PORT "5: Output port for 'EditBits' data = "
#define TEXT_MENU_QUIT "6: Quit\n"
#define TEXT_HEXADECIMAL " hexadecimal"
#define TEXT_NOT_ASSIGNED "<not assigned>"

#endif
