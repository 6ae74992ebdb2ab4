// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1252 names and the devices' names.
#include "WinNames.h"

#include <string.h>

#include "Utf.h"

// 0x80 to 0x9F; 0 marks the five unassigned bytes.
static const unsigned short High1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Below 0x80 and from 0xA0 up, Windows-1252 matches the code points, so only 0x80 to 0x9F go
// through the table.
unsigned int Cp1252(unsigned char B) {
  if (B < 0x80 || B >= 0xA0) return B;
  unsigned int c = High1252[B - 0x80];
  return c != 0 ? c : '_';
}

static int Upper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Name needs no NUL; only Len bytes are read. The first three bytes are compared without regard to
// case.
int IsDeviceName(const char* Name, size_t Len) {
  static const char* const Three[] = {"CON", "PRN", "AUX", "NUL"};
  if (Len < 3) return 0;
  char u[3] = {(char)Upper(Name[0]), (char)Upper(Name[1]), (char)Upper(Name[2])};
  if (Len == 3) {
    for (const char* d : Three)
      if (memcmp(u, d, 3) == 0) return 1;
    return 0;
  }
  if (memcmp(u, "COM", 3) != 0 && memcmp(u, "LPT", 3) != 0) return 0;
  if (Len == 4) return Name[3] >= '0' && Name[3] <= '9';
  // Superscript one (U+00B9), two (U+00B2) and three (U+00B3) in UTF-8.
  const unsigned char* s = (const unsigned char*)Name + 3;
  return Len == 5 && s[0] == 0xC2 && (s[1] == 0xB9 || s[1] == 0xB2 || s[1] == 0xB3);
}

void WinText1252(const char* Name, char* Out) {
  size_t n = 0;
  // Each byte becomes at most three UTF-8 bytes, since every result is below U+10000. The test
  // stops while three bytes and the NUL still fit, so n ends at 37 or less.
  for (const unsigned char* s = (const unsigned char*)Name; *s != 0 && n + 4 < WinNameLen - 1; s++)
    n += Utf8Encode(Cp1252(*s), Out + n);
  Out[n] = 0;
}

void WinFileName(const char* Name, char* Out) {
  char Text[WinNameLen];
  WinText1252(Name, Text);
  size_t n = strlen(Text), o = 0;
  // With n at most 37, the "_", the text and the NUL take 39 of the 40 bytes.
  if (IsDeviceName(Text, n)) Out[o++] = '_';
  memcpy(Out + o, Text, n + 1);
}
