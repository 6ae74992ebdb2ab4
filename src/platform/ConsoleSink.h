// SPDX-License-Identifier: GPL-3.0-or-later
// The one way out for standard output and standard error on Windows. The
// program's text is UTF-8. A console shows it as such only through
// WriteConsoleW, in UTF-16; a file, a pipe or NUL gets the UTF-8 bytes
// unchanged, with no byte order mark. Whether a stream is a console is
// what GetConsoleMode says (the C runtime's isatty is true for NUL too).
// A write may end inside a UTF-8 sequence: its first bytes wait for the
// next write of the same stream. Plain code for any system: the system's
// calls come in a table, so the tests run it on a simulated console.
#ifndef DISCSIFT_CONSOLESINK_H
#define DISCSIFT_CONSOLESINK_H

#include <stddef.h>
#include <stdint.h>

enum { SinkOut = 0, SinkErr = 1 };

struct SinkCalls {
  int (*IsConsole)(int Stream);  // GetConsoleMode succeeds on its handle
  int (*WriteWide)(int Stream, const uint16_t* Text, size_t Len);  // WriteConsoleW; 0 failed
  int (*WriteBytes)(int Stream, const char* Bytes, size_t Len);    // WriteFile; 0 failed
};

// Converts Len bytes of UTF-8 into UTF-16 in Out (room for Len + 4 units),
// the bytes Held back from the last write (*HeldLen of them) first; the
// start of a sequence cut by the end is held back in turn. A byte that is
// no UTF-8 shows as U+FFFD. The number of units.
size_t Utf8ToConsole(unsigned char* Held, unsigned int* HeldLen, const char* Bytes, size_t Len,
                     uint16_t* Out);

// Writes Len bytes to Stream through Calls; 0 when the system failed.
int SinkWrite(const SinkCalls* Calls, int Stream, const char* Bytes, size_t Len);
// Writes out a sequence still held back (as U+FFFD: it never ended).
int SinkFlush(const SinkCalls* Calls, int Stream);
// Forgets what the sink knows of the streams (for a test's new console).
void SinkReset(void);

#endif
