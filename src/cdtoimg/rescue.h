// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue of a whole disc into an image, and the report of what it left.
#ifndef DISCSIFT_RESCUE_H
#define DISCSIFT_RESCUE_H

#include "drive.h"

// The rescue of a disc whose drive is open and whose TOC is in data_buf
// (n_sectors from its lead-out): reads every sector into file_pathname, or
// into the disc's kept image beside it. Returns 1 when every sector is in.
BOOL rescue_disc(HANDLE hVolume, const char* file_pathname, unsigned long data_buffer_size,
                 unsigned int n_sectors);

// What the last rip left, for the disc-mode run.
struct RipReport {
  int ImageMade;            // an image was created, or a kept one opened
  int Kept;                 // the image is kept (not to be deleted), with its map
  int Complete;             // every sector is in the image
  int Resumed;              // the rip went on with a kept image
  int Stopped;              // cut short: drive gone, disc changed, write failed, interrupted
  int Interrupted;          // by Ctrl-C or SIGTERM
  unsigned int Sectors;     // on the disc
  unsigned int Unreadable;  // sectors tried and not read
  unsigned int NotTried;    // sectors not tried when the rip was cut short
  unsigned int FailedReads; // READ(10) commands that did not deliver
  char ImageName[1100];     // the image to carve
  char MapName[1100];       // its map, when kept
};
extern RipReport LastRip;

#endif
