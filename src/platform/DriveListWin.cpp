// SPDX-License-Identifier: GPL-3.0-or-later
// The optical drives on Windows: the drive letters the system calls CD-ROM.
#ifdef _WIN32
#include <windows.h>

#include "DriveList.h"

int OpticalDriveLetters(char* Letters, int Cap) {
  DWORD Present = GetLogicalDrives();
  int n = 0;
  for (int i = 0; i < 26 && n < Cap; i++) {
    if (!(Present & (1u << i))) continue;
    char Root[4] = {(char)('A' + i), ':', '\\', 0};
    if (GetDriveTypeA(Root) == DRIVE_CDROM) Letters[n++] = Root[0];
  }
  return n;
}
#endif
