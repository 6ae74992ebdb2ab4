// SPDX-License-Identifier: GPL-3.0-or-later
// The console: the progress lines, the buffering of standard output, and a
// tidy terminal.
//
// A progress line ends in "\r", so that the next line writes over it. Where
// standard output is a file or a pipe, every progress line goes out as it
// comes, byte for byte. On a terminal two things change:
// - a progress line that the next one would overwrite within ProgressGapMs
//   is held back instead of drawn (a scan prints one per 4096 bytes of the
//   image, far more than a console can draw); the last one held is drawn
//   before any other message;
// - a message written over a progress line first blanks it, so that a
//   shorter message leaves none of its characters behind.
// Code that prints after a progress line therefore calls ShowProgress (the
// message begins on a new line, "\n...") or ClearProgress (it is written
// over the progress line) first; both do nothing but on a terminal.
#ifndef DISCSIFT_CONSOLE_H
#define DISCSIFT_CONSOLE_H

// Progress lines closer together than this are not all drawn on a terminal.
#define ProgressGapMs 100u

// The scanners' progress line "Searching at %0Nx File End at %0Nx\r" with
// N = Digits hexadecimal digits. It is printed for every grid position, so
// it is formatted by hand: printf would cost more than testing the position.
void PrintProgress(unsigned int Pos, unsigned int End, unsigned int Digits);

// Any progress line: Line (Len characters, no line end) followed by "\r".
void PrintProgressLine(const char* Line, unsigned int Len);

// Before a message that begins on a new line: draws the progress line held
// back, if any, so that the last position stays on the screen.
void ShowProgress(void);
// Before a message written over a progress line (or a message on standard
// error): draws the progress line held back, then blanks the line.
void ClearProgress(void);

// Leaves the progress lines out (--quiet); every other line stays.
void QuietConsole(void);

// Gives the console output a large buffer when it goes to a file or a pipe
// rather than to a terminal, which keeps showing the progress as it comes;
// on a terminal it makes the console tidy, as above.
void BufferConsole(void);

#endif
