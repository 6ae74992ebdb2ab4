// SPDX-License-Identifier: GPL-3.0-or-later
// The console queries of the window decision: the processes attached to the
// program's console, the standard handles, and whether a handle is a
// console. On Windows they are kernel32's own; elsewhere (the unit test of
// the decision, on any system) this header declares them, as winkernel.h
// does for the drive's services, and the test provides them.
#ifndef DISCSIFT_WINCONSOLE_H
#define DISCSIFT_WINCONSOLE_H

#include "winkernel.h"

#if !defined(_WIN32) || defined(DISCSIFT_SIMULATED_KERNEL)

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)

// Fills up to dwProcessCount process ids attached to the console and
// returns how many there are (0: no console).
DWORD GetConsoleProcessList(LPDWORD lpdwProcessList, DWORD dwProcessCount);
HANDLE GetStdHandle(DWORD nStdHandle);
// Non-zero only for a console handle.
BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode);

#endif

#endif
