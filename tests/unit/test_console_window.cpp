// SPDX-License-Identifier: GPL-3.0-or-later
// The decision to keep a console window open on Windows, and the one to
// enter the guided run, on console queries that answer as each way of
// starting the program would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleWindow.h"
#include "GuidedStart.h"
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

TEST(GuidedStart, EveryWayOfStartingTheProgram) {
  struct Start {
    const char* how;
    Console console;
    std::vector<std::string> args;
    bool guided;
    int firstImage;  // index in argv of the first image handed to the guided run
  };
  const Start starts[] = {
      // Explorer: a double-click, or images dropped on the program. With
      // Windows Terminal as the default console host the program is alone
      // on its console as well.
      {"double-click", {1, true, true}, {}, true, 1},
      {"one image dropped", {1, true, true}, {"C:\\Users\\anna\\Desktop\\disc1.iso"}, true, 1},
      {"three images dropped", {1, true, true}, {"C:\\a\\disc1.iso", "C:\\a\\disc2.iso", "C:\\a\\disc 3.iso"}, true, 1},
      {"own window, a drive letter (a shortcut)", {1, true, true}, {"E"}, false, 2},
      {"own window, an image and a short name", {1, true, true}, {"C:\\a\\disc1.iso", "E"}, false, 3},
      {"own window, an option", {1, true, true}, {"--help"}, false, 2},
      {"own window, --guided", {1, true, true}, {"--guided"}, true, 2},
      {"own window, input redirected", {1, false, true}, {}, false, 1},
      {"own window, output redirected", {1, true, false}, {}, false, 1},
      // A command prompt, a script, another program: the plain run, and
      // without arguments its usage.
      {"command prompt, no arguments", {2, true, true}, {}, false, 1},
      {"command prompt, an image", {2, true, true}, {"backup.iso"}, false, 2},
      {"command prompt, image and folder", {2, true, true}, {"backup.iso", "songs"}, false, 3},
      {"command prompt, --guided", {2, true, true}, {"--guided"}, true, 2},
      {"script, --guided", {3, false, false}, {"--guided"}, true, 2},
      {"no console, --guided", {0, false, false}, {"--guided"}, true, 2},
      {"--guided and images: the discs, as dropped ones", {2, true, true}, {"--guided", "disc1.iso", "disc2.iso"}, true, 2},
      {"--guided and an option (refused by the command line)", {2, true, true}, {"--guided", "-q"}, false, 3},
      {"--guided and a drive letter (refused by the command line)", {3, false, false}, {"--guided", "E"}, false, 3},
      {"--guided not first (refused by the command line)", {2, true, true}, {"b.iso", "--guided"}, false, 3},
      {"no console, no arguments", {0, false, false}, {}, false, 1},
  };
  for (const Start& s : starts) {
    now = s.console;
    std::vector<std::string> args = s.args;
    args.insert(args.begin(), "discsift");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int first = -1;
    EXPECT_EQ(EntersGuidedRun(static_cast<int>(args.size()), argv.data(), OwnConsoleWindow(), &first) != 0,
              s.guided)
        << s.how;
    if (s.guided) {
      EXPECT_EQ(first, s.firstImage) << s.how;
    }
  }
}
