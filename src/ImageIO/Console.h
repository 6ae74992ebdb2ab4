// SPDX-License-Identifier: GPL-3.0-or-later
// The console: the scanners' progress line and the buffering of standard
// output.
#ifndef DISCSIFT_CONSOLE_H
#define DISCSIFT_CONSOLE_H

// The scanners' progress line "Searching at %0Nx File End at %0Nx\r" with
// N = Digits hexadecimal digits. It is printed for every grid position, so
// it is formatted by hand: printf would cost more than testing the position.
void PrintProgress(unsigned int Pos, unsigned int End, unsigned int Digits);

// Gives the console output a large buffer when it goes to a file or a pipe
// rather than to a terminal, which keeps showing the progress as it comes.
void BufferConsole(void);

#endif
