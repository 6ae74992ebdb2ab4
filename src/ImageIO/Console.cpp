// SPDX-License-Identifier: GPL-3.0-or-later
// The progress lines, the buffering of standard output, a tidy terminal.
#include "Console.h"

#include <stdio.h>
#include <string.h>

#include "NonPosix.h"

static int Terminal;  // standard output is a terminal (known once BufferConsole ran)
static int Quiet;     // no progress lines at all

// On a terminal: the progress line held back, and the length of the
// progress line drawn last, at whose start the cursor stands (0: none).
static char Held[128];
static unsigned int HeldLen;
static unsigned int DrawnLen;
static unsigned long long DrawnAt;  // when it was drawn, in milliseconds
static int Drawn;                   // a progress line was drawn at all

static void Draw(const char* Line, unsigned int Len) {
  fwrite(Line, 1, Len, stdout);
  putc('\r', stdout);
  fflush(stdout);
  DrawnLen = Len > DrawnLen ? Len : DrawnLen;
  DrawnAt = MonotonicMs();
  Drawn = 1;
}

void QuietConsole(void) { Quiet = 1; }

void PrintProgressLine(const char* Line, unsigned int Len) {
  if (Quiet) return;
  if (!Terminal) {
    fwrite(Line, 1, Len, stdout);
    putc('\r', stdout);
    return;
  }
  if (Len > sizeof Held) Len = sizeof Held;
  if (Drawn && MonotonicMs() - DrawnAt < ProgressGapMs) {
    memcpy(Held, Line, Len);
    HeldLen = Len;
    return;
  }
  HeldLen = 0;
  Draw(Line, Len);
}

void ShowProgress(void) {
  if (!Terminal) return;
  if (HeldLen != 0) Draw(Held, HeldLen);
  HeldLen = 0;
  // The message moves on to a new line: nothing is left to blank.
  DrawnLen = 0;
}

void ClearProgress(void) {
  if (!Terminal) return;
  if (HeldLen != 0) Draw(Held, HeldLen);
  HeldLen = 0;
  if (DrawnLen == 0) return;
  static char Blank[sizeof Held];
  memset(Blank, ' ', DrawnLen);
  fwrite(Blank, 1, DrawnLen, stdout);
  putc('\r', stdout);
  fflush(stdout);
  DrawnLen = 0;
}

static char* PutHex(char* At, unsigned int Val, unsigned int Digits) {
  static const char Hex[] = "0123456789abcdef";
  for (unsigned int i = Digits; i-- > 0; Val >>= 4) At[i] = Hex[Val & 15];
  return At + Digits;
}

void PrintProgress(unsigned int Pos, unsigned int End, unsigned int Digits) {
  char Line[64];
  char* p = Line;
  memcpy(p, "Searching at ", 13);
  p = PutHex(p + 13, Pos, Digits);
  memcpy(p, " File End at ", 13);
  p = PutHex(p + 13, End, Digits);
  PrintProgressLine(Line, (unsigned int)(p - Line));
}

void BufferConsole(void) {
  static char Buf[1 << 16];
  static int Done;  // a stream's buffer is set before its first output, once
  if (!Done) {
    Terminal = IsTerminal(stdout);
    if (!Terminal) setvbuf(stdout, Buf, _IOFBF, sizeof Buf);
  }
  Done = 1;
}
