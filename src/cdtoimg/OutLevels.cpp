// SPDX-License-Identifier: GPL-3.0-or-later
// Which levels of the output path are made.
#include "OutLevels.h"

#include "WinPath.h"

static int IsPathSep(char c) { return c == '/' || c == '\\'; }

int OutLevelRule(const char* Path, unsigned int j, int WinRoots) {
  // A root is no folder to create: "\\?\" or "\\server\" alone name none.
  if (WinRoots && j < WinRootLen(Path)) return LevelNever;
  if (j >= 3) return LevelAttempt;
  // The component that the separator at j ends.
  unsigned int From = j;
  while (From > 0 && !IsPathSep(Path[From - 1])) From--;
  const unsigned int Len = j - From;
  // Nothing but separators: the root, or the start of a UNC path (\\server).
  if (Len == 0) return LevelNever;
  if (Path[From] == '.' && (Len == 1 || (Len == 2 && Path[From + 1] == '.'))) return LevelNever;
  // A drive prefix: C:\ or C:/.
  const char Drive = (char)(Path[0] | 0x20);
  if (Len == 2 && From == 0 && Path[1] == ':' && Drive >= 'a' && Drive <= 'z') return LevelNever;
  return LevelEnsure;
}
