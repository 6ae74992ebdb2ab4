// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line and the buffering of standard output.
#include "Console.h"

#include <stdio.h>
#include <string.h>

#include "NonPosix.h"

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
  *p++ = '\r';
  fwrite(Line, 1, (size_t)(p - Line), stdout);
}

void BufferConsole(void) {
  static char Buf[1 << 16];
  static int Done;  // a stream's buffer is set before its first output, once
  if (!IsTerminal(stdout) && !Done) setvbuf(stdout, Buf, _IOFBF, sizeof Buf);
  Done = 1;
}
