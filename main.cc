#include "menu/setup_menu.h"

int main() { return runSetupMenu(); }
