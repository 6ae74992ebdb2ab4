// SPDX-License-Identifier: GPL-3.0-or-later
// How a path reaches the wide file functions of Windows. Plain code for any
// system: the Windows layer calls it with the working folder it asks the
// system for, the tests with one of their own.
//
// A path shorter than WinLongPath UTF-16 units goes as composed, separators
// and all. A longer one is made full, as GetFullPathNameW makes it (the
// working folder or a drive's current folder in front, "/" read as "\",
// repeated separators, "." and ".." resolved), with "\\?\" in front
// ("\\?\UNC\server\share\..." for "\\server\share\..."): the file
// functions take no longer path without it. A path typed with "\\?\" keeps
// it and is not made full: after the prefix "/" becomes "\" and repeated
// separators collapse.
#ifndef DISCSIFT_WINPATH_H
#define DISCSIFT_WINPATH_H

#include <stddef.h>
#include <stdint.h>

// CreateDirectoryW refuses an unprefixed path of this many units or more.
#define WinLongPath 248

enum WinPathResult {
  WinPathOk = 0,
  WinPathNotUtf8,   // the path is not valid UTF-8
  WinPathTooLong,   // the wide path does not fit Out
  WinPathDevice,    // a component is a device's name (CON, NUL.txt, COM1...)
  WinPathDotSpace,  // a component ends in a dot or a space
};

// The current folder of drive Letter ('A' to 'Z'), full, into Out (OutLen
// units); 0 when the system keeps none (the drive's root is taken then).
typedef int (*DriveFolderFn)(uint16_t Letter, uint16_t* Out, size_t OutLen);

// Converts Path (UTF-8) into the wide path for the file functions in Out
// (OutLen units with the NUL). Cwd is the working folder, full, as
// GetCurrentDirectoryW gives it; DriveFolder answers for another drive.
int WinWidePath(const char* Path, const uint16_t* Cwd, DriveFolderFn DriveFolder, uint16_t* Out,
                size_t OutLen);

// Checks a path the user typed: a component Windows cannot hold (a device's
// name, with or without an extension, or one ending in a dot or a space;
// "." and ".." are fine) is refused before anything is made with it.
// *Bad gets the byte offset of the component at fault.
int WinTypedPathFault(const char* Path, size_t* Bad);

// The length of the root at the start of Path, which is never a folder to
// create: "C:", "C:\", "\", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\" (either separator but in "\\?\"); 0 for none.
size_t WinRootLen(const char* Path);

#endif
