// SPDX-License-Identifier: GPL-3.0-or-later
// A damaged copy and the file it would replace.
#include "Replace.h"

#include "OwnFiles.h"

int CopyMayReplace(const char* Path, size_t RootLen, unsigned long long LostBytes, int CutShort,
                   const CopyRecord* There) {
  if (LostBytes == 0 && !CutShort) return 1;
  if (OwnKindOf(Path, RootLen) == OwnMissing) return 1;
  // Without a record, what the file there lost is not known: it may be the
  // whole copy. A record counts only while the file keeps its length.
  ImagePos Size;
  if (CutShort || There == NULL || !OwnSizeOf(Path, RootLen, &Size) || Size != There->Length) return 0;
  return There->Lost > LostBytes;
}
