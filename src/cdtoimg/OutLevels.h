// SPDX-License-Identifier: GPL-3.0-or-later
// The folder levels of an output path, made before the carve: which of them
// to make, and how each is reported.
#ifndef DISCSIFT_OUTLEVELS_H
#define DISCSIFT_OUTLEVELS_H

enum {
  LevelNever,    // the root, a drive or UNC prefix, a "." or ".." level: never made
  LevelAttempt,  // made, or said to exist already ("Unable to create ...")
  LevelEnsure,   // a level within the first three characters: made when missing, silent when there
};

// The roots the running system knows: Windows' ("C:", "C:\", "\",
// "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\"), or only "/".
#ifdef _WIN32
#define OutLevelWinRoots 1
#else
#define OutLevelWinRoots 0
#endif

// How the level of the prepared output path Path that ends at the separator
// at position j is made. A level within a Windows root is never made when
// WinRoots is non-zero. Other levels ending from the fourth character on
// are attempted whatever they name; a shorter one (ab/, a/, ./) is made
// only when it is a folder of its own.
int OutLevelRule(const char* Path, unsigned int j, int WinRoots);

#endif
