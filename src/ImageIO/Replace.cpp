// SPDX-License-Identifier: GPL-3.0-or-later
// A damaged copy and the file it would replace.
#include "Replace.h"

#include "OwnFiles.h"

int CopyMayReplace(const char* Path, size_t RootLen, unsigned long long LostBytes, int CutShort) {
  if (LostBytes == 0 && !CutShort) return 1;
  // What the file there lost is not known: it may be the whole copy.
  return OwnKindOf(Path, RootLen) == OwnMissing;
}
