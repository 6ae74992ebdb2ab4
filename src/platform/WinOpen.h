// SPDX-License-Identifier: GPL-3.0-or-later
// How an fopen mode becomes the flags of CreateFileW. A file is never
// opened with CREATE_ALWAYS, which Windows refuses on a hidden file (the
// take state file is one): "w" opens or creates it and then cuts it to
// nothing. Plain code for any system, so that the tests hold it to that.
#ifndef DISCSIFT_WINOPEN_H
#define DISCSIFT_WINOPEN_H

#include <stdint.h>

// The values of Windows' own constants.
enum {
  WinGenericRead = (int32_t)0x80000000,
  WinGenericWrite = 0x40000000,
  WinCreateNew = 1,
  WinCreateAlways = 2,
  WinOpenExisting = 3,
  WinOpenAlways = 4,
  WinTruncateExisting = 5,
  WinRdOnly = 0x0000,  // _O_RDONLY and the rest, for _open_osfhandle
  WinWrOnly = 0x0001,
  WinRdWr = 0x0002,
  WinAppend = 0x0008,
  WinText = 0x4000,
  WinBinary = 0x8000,
};

struct WinOpenMode {
  uint32_t Access;       // GENERIC_READ, GENERIC_WRITE
  uint32_t Disposition;  // OPEN_EXISTING or OPEN_ALWAYS
  int Cut;               // cut to nothing once open ("w")
  int Flags;             // for _open_osfhandle
};

// The flags for the fopen mode Mode ("r", "w" or "a", then "+" and "b" in
// any order): 1, or 0 for a mode it does not know.
int WinOpenModeOf(const char* Mode, WinOpenMode* Out);

#endif
