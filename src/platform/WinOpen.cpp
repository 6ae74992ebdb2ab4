// SPDX-License-Identifier: GPL-3.0-or-later
// fopen modes as CreateFileW flags.
#include "WinOpen.h"

// After the first letter, only one "+" and one "b" are allowed, in any order: "r+b" and "rb+"
// pass, while "rbb" and "rt" return 0. Without "b" the flags say text.
int WinOpenModeOf(const char* Mode, WinOpenMode* Out) {
  int Plus = 0, Binary = 0;
  if (Mode[0] == 0) return 0;
  for (const char* p = Mode + 1; *p != 0; p++) {
    if (*p == '+' && !Plus)
      Plus = 1;
    else if (*p == 'b' && !Binary)
      Binary = 1;
    else
      return 0;
  }
  Out->Cut = 0;
  Out->Flags = Binary ? WinBinary : WinText;
  switch (Mode[0]) {
    case 'r':
      Out->Disposition = WinOpenExisting;
      Out->Access = Plus ? (uint32_t)WinGenericRead | WinGenericWrite : (uint32_t)WinGenericRead;
      Out->Flags |= Plus ? WinRdWr : WinRdOnly;
      return 1;
    case 'w':
      // "w" opens or creates the file, then Cut asks the caller to empty it.
      Out->Disposition = WinOpenAlways;
      Out->Cut = 1;
      break;
    case 'a':
      Out->Disposition = WinOpenAlways;
      Out->Flags |= WinAppend;
      break;
    default:
      return 0;
  }
  // "w" and "a" share this; without "+" they get write access only.
  Out->Access = Plus ? (uint32_t)WinGenericRead | WinGenericWrite : (uint32_t)WinGenericWrite;
  Out->Flags |= Plus ? WinRdWr : WinWrOnly;
  return 1;
}
