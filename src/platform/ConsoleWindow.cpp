// SPDX-License-Identifier: GPL-3.0-or-later
// Whether to keep the console window open, decided from the console queries.
#include "ConsoleWindow.h"

#include <stdio.h>

#include "winconsole.h"

static int IsConsole(HANDLE Handle) {
  DWORD Mode;
  return Handle != NULL && Handle != INVALID_HANDLE_VALUE && GetConsoleMode(Handle, &Mode) != 0;
}

int OwnConsoleWindow(void) {
  // Two slots: a second process (the command prompt) is all it takes to know.
  DWORD Ids[2];
  if (GetConsoleProcessList(Ids, 2) != 1) return 0;
  return IsConsole(GetStdHandle(STD_INPUT_HANDLE)) && IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

void WaitForEnter(void) {
  fflush(stdout);
  fputs("Press Enter to close this window.\n", stderr);
  fflush(stderr);
  int c;
  do c = getchar();
  while (c != '\n' && c != EOF);
}
