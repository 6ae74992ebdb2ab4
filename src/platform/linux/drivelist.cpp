// SPDX-License-Identifier: GPL-3.0-or-later
// The optical drives on Linux: each /dev/srN that is a CD/DVD drive, named
// by its letter (D = /dev/sr0 up to Z = /dev/sr22).
#include <stdio.h>

#include "DriveList.h"
#include "sgio.h"

int OpticalDriveLetters(char* Letters, int Cap) {
  int n = 0;
  for (char Letter = 'D'; Letter <= 'Z' && n < Cap; Letter++) {
    char Dev[32];
    if (DevicePathOfLetter(Letter, Dev, sizeof Dev) && IsOpticalDevice(Dev)) Letters[n++] = Letter;
  }
  return n;
}
