// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting the Windows command line into UTF-8 arguments.
#include "CmdLine.h"

#include "Utf.h"

static int IsBlank(uint16_t c) { return c == ' ' || c == '\t'; }

// Reads one argument from Line at *At into Buf at *Out (NUL-terminated);
// a CmdLineResult.
static int OneArgument(const uint16_t* Line, size_t* At, char* Buf, size_t BufLen, size_t* Out) {
  size_t i = *At, o = *Out;
  int Quoted = 0;
  uint16_t High = 0;  // the first half of a surrogate pair, pending
  for (;; i++) {
    uint16_t c = Line[i];
    int Pair = c >= 0xDC00 && c <= 0xDFFF;
    if (High != 0 && !Pair) return CmdLineSurrogate;
    if (c == 0 || (!Quoted && IsBlank(c))) break;
    if (c == '"') {
      Quoted = !Quoted;
      continue;
    }
    uint32_t Code = c;
    if (c >= 0xD800 && c <= 0xDBFF) {
      High = c;
      continue;
    }
    if (Pair) {
      if (High == 0) return CmdLineSurrogate;
      Code = 0x10000 + ((uint32_t)(High - 0xD800) << 10) + (uint32_t)(c - 0xDC00);
      High = 0;
    }
    if (o + 5 > BufLen) return CmdLineTooLong;
    o += Utf8Encode(Code, Buf + o);
  }
  if (o + 1 > BufLen) return CmdLineTooLong;
  Buf[o++] = 0;
  *At = i;
  *Out = o;
  return Quoted ? CmdLineOpenQuote : CmdLineOk;
}

int SplitCommandLine(const uint16_t* Line, char* Buf, size_t BufLen, char** Argv, int MaxArgs,
                     int* Argc, int* Bad) {
  size_t i = 0, o = 0;
  int n = 0;
  *Argc = 0;
  *Bad = 0;
  while (n == 0 || Line[i] != 0) {
    if (n + 1 >= MaxArgs) {
      *Bad = n;
      return CmdLineTooLong;
    }
    Argv[n] = Buf + o;
    int r = OneArgument(Line, &i, Buf, BufLen, &o);
    // A quote left open in the program's name is the system's own affair.
    if (r != CmdLineOk && !(r == CmdLineOpenQuote && n == 0)) {
      *Bad = n;
      return r;
    }
    n++;
    while (IsBlank(Line[i])) i++;
  }
  Argv[n] = 0;
  *Argc = n;
  return CmdLineOk;
}
