// SPDX-License-Identifier: GPL-3.0-or-later
// The optical drives of this machine, by the letters the command line
// takes: on Windows the drive letters the system calls CD-ROM, on Linux
// the letters of the /dev/srN that are CD/DVD drives (D for /dev/sr0, ...).
#ifndef DISCSIFT_DRIVELIST_H
#define DISCSIFT_DRIVELIST_H

// Writes up to Cap letters into Letters, in order; returns how many.
int OpticalDriveLetters(char* Letters, int Cap);

#endif
