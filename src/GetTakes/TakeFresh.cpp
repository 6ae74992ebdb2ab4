// SPDX-License-Identifier: GPL-3.0-or-later
// The take being written as a fresh carve writes it, recorded as it goes.
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "Console.h"
#include "ImageRead.h"
#include "include.h"
#include "OutFiles.h"
#include "RescueMap.h"
#include "RunStatus.h"
#include "TakeState.h"
#include "TakeTable.h"

// Records in the take state a take that the carve writes afresh: TakeFileIsFresh says whether the
// state holds no segment for the file, TakeWriteBegin adds a pending segment and starts the hash
// and zero count, TakeSeen feeds them the copied bytes, and TakeWriteEnd stores what they
// measured. When the state is unusable or full, nothing is recorded and every file counts as
// fresh. Names in the state are relative to OutDir.
const char* NameBelow(const char* NameSt) { return NameSt + strlen(OutDir); }

int TakeFileIsFresh(const char* NameSt) {
  if (!StateUsable) return 1;
  unsigned int f = FileFor(NameBelow(NameSt), 1);
  if (f == NoSeg) {
    StateFull();
    return 1;
  }
  SyncFile(f);
  return Files[f].Head == NoSeg;
}

void TakeWriteBegin(const char* NameSt, ImagePos H, const unsigned char* Header) {
  Recording = 0;
  if (!StateUsable) return;
  unsigned int f = FileFor(NameBelow(NameSt), 0), s = NewSeg();
  if (f == NoSeg || s == NoSeg) return StateFull();
  Segs[s].Kind = SegPending;
  Segs[s].Disc = NeedDisc();
  Segs[s].H = H;
  Segs[s].HeaderHash = HashBytes(Header, 48);
  Files[f].Head = s;
  RecordFile(f);
  Flush();
  CurFile = f;
  CurSeg = s;
  Recording = 1;
  Lazy = 1;
  HashStart(&CurHash);
  ZeroStart(&CurZero);
}

void TakeWriteEnd(ImagePos DataStart, ImagePos DataStop, char End) {
  const int CutByEnd = End == EndCut;
  if (!Recording) return;
  Recording = 0;
  TakeSeg* g = &Segs[CurSeg];
  g->Length = CurHash.Total;
  // With Lazy set, TakeSeen only added to Total, so no hash is stored.
  g->Hash = Lazy ? NoHash : HashEnd(&CurHash);
  Lazy = 0;
  g->Zero = ZeroEnd(&CurZero);
  g->Lost = LostBytes(DataStart, DataStart + g->Length);
  g->CutByEnd = (char)(CutByEnd != 0);
  g->End = End;
  // Only a part whose measured length reaches DataStop, on an uninterrupted run, becomes SegDone;
  // any other stays pending.
  if (DataStart + g->Length == DataStop && !Interrupted) g->Kind = SegDone;
  RecordFile(CurFile);
  Flush();
}
