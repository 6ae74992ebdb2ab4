// SPDX-License-Identifier: GPL-3.0-or-later
// The decision to keep a console window open on Windows, on console queries
// that answer as each way of starting the program would.
#include <gtest/gtest.h>

#include "ConsoleWindow.h"
#include "winconsole.h"

namespace {

// What the queries answer.
struct Console {
  DWORD processes;  // attached to the console; 0: no console at all
  bool inConsole;   // standard input is the console
  bool outConsole;  // standard output is the console
};
Console now;

// Handles as the system gives them: the console's, a file's or pipe's, none.
HANDLE const kConsoleIn = reinterpret_cast<HANDLE>(0x10);
HANDLE const kConsoleOut = reinterpret_cast<HANDLE>(0x14);
HANDLE const kFile = reinterpret_cast<HANDLE>(0x20);

}  // namespace

DWORD GetConsoleProcessList(LPDWORD lpdwProcessList, DWORD dwProcessCount) {
  for (DWORD i = 0; i < now.processes && i < dwProcessCount; i++) lpdwProcessList[i] = 100 + i;
  return now.processes;
}

HANDLE GetStdHandle(DWORD nStdHandle) {
  if (now.processes == 0) return nullptr;  // no console, nothing inherited
  if (nStdHandle == STD_INPUT_HANDLE) return now.inConsole ? kConsoleIn : kFile;
  if (nStdHandle == STD_OUTPUT_HANDLE) return now.outConsole ? kConsoleOut : kFile;
  return INVALID_HANDLE_VALUE;
}

BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode) {
  if (hConsoleHandle != kConsoleIn && hConsoleHandle != kConsoleOut) return FALSE;
  *lpMode = 3;
  return TRUE;
}

TEST(ConsoleWindow, WaitsOnlyInAWindowOfItsOwnWithTheUserAtIt) {
  struct Case {
    const char* how;
    Console console;
    bool waits;
  };
  const Case cases[] = {
      {"double-click or an image dropped on it", {1, true, true}, true},
      {"command prompt", {2, true, true}, false},
      {"a script run from a command prompt", {3, true, true}, false},
      {"own window, input redirected", {1, false, true}, false},
      {"own window, output redirected", {1, true, false}, false},
      {"own window, both redirected", {1, false, false}, false},
      {"command prompt, output redirected", {2, true, false}, false},
      {"no console (a service, or started without one)", {0, false, false}, false},
  };
  for (const Case& c : cases) {
    now = c.console;
    EXPECT_EQ(OwnConsoleWindow() != 0, c.waits) << c.how;
  }
}
