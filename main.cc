/*
 * Starts the console, then returns the setup menu's result as exit status.
 */
#include "console/console.h"
#include "menu/setup_menu.h"

int main() {
  startConsole();
  return runSetupMenu();
}
