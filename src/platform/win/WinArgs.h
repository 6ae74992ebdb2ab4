// SPDX-License-Identifier: GPL-3.0-or-later
// Windows only: the arguments as the user typed them, whatever the
// system's code page, in UTF-8 (the C runtime's argv would best-fit or
// lose every character outside it).
#ifndef DISCSIFT_WINARGS_H
#define DISCSIFT_WINARGS_H
#ifdef _WIN32

// Replaces argc and argv by the command line split by the program (see
// CmdLine.h). A line it cannot split, or a typed path Windows cannot hold
// (see WinPath.h), ends the run there, before anything is made: status 1
// (status 3 for an output path). E:\ and E:/ become the drive E:, and a
// bare X: output path the full path of that drive's current folder.
void WindowsArguments(int* argc, char*** argv);

#endif
#endif
