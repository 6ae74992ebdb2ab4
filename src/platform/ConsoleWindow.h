// SPDX-License-Identifier: GPL-3.0-or-later
// A console window that stays open on Windows. Started from Explorer (a
// double-click, or an image dropped on the program), the program gets a
// console window of its own, which closes the moment it ends, before anyone
// can read it. Started from a command prompt, a script or another program,
// it shares their console, or has none.
#ifndef DISCSIFT_CONSOLEWINDOW_H
#define DISCSIFT_CONSOLEWINDOW_H

// Whether the console window is the program's own and the user is at it:
// the program is the only process attached to its console, and standard
// input and standard output are that console (not a file, a pipe or NUL).
int OwnConsoleWindow(void);

// Says on standard error that Enter closes the window, and waits for it
// (or for the end of the input).
void WaitForEnter(void);

#endif
