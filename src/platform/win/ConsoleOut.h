// SPDX-License-Identifier: GPL-3.0-or-later
// Windows only: standard output and standard error through the console
// sink (ConsoleSink.h). A stream that is a console is given a pipe in its
// place, and a thread hands what comes through it to WriteConsoleW as
// UTF-16; one pipe serves both streams when both are the console, so their
// lines keep their order. A stream that is no console is left as it is:
// its UTF-8 bytes reach the file, the pipe or NUL unchanged.
#ifndef DISCSIFT_CONSOLEOUT_H
#define DISCSIFT_CONSOLEOUT_H
#ifdef _WIN32

// Before anything is printed; the end of the process waits until the
// console has shown the last byte.
void StartConsoleSink(void);

#endif
#endif
