// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes of unknown origin: what a take file holds that the state does not
// account for, and the parts found among them.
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

// Makes the file's parts agree with the file on disk, once a run: bytes
// the parts do not account for are of unknown origin.
void SyncFile(unsigned int f) {
  TakeFile* t = &Files[f];
  if (t->Synced) return;
  t->Synced = 1;
  char NameSt[PathBufLen];
  FullName(NameSt, t->Name);
  ImagePos Size = 0;
  const int Exists = TakeSizeOf(NameSt, &Size);
  unsigned long long Sum = 0;
  unsigned int Last = NoSeg;
  int Bad = 0, Changed = 0;
  for (unsigned int s = t->Head; s != NoSeg; s = Segs[s].Next) {
    Sum += Segs[s].Length;
    Last = s;
    if (Segs[s].Held) Bad = 1;
  }
  if (!Exists) {
    Bad = t->Head != NoSeg;
    Size = 0;
  } else if (Last != NoSeg && Segs[Last].Kind == SegPending) {
    // Cut short: it holds what was written before the run ended.
    const unsigned long long Off = Sum - Segs[Last].Length;
    if (Size >= Off) {
      Changed = Segs[Last].Length != Size - Off;
      Segs[Last].Length = Size - Off;
      Sum = Size;
    }
  }
  if (!Bad && Size > Sum) {
    unsigned int s = NewSeg();
    if (s == NoSeg) return StateFull();
    Segs[s].Kind = SegForeign;
    Segs[s].Length = Size - Sum;
    if (Last == NoSeg)
      t->Head = s;
    else
      Segs[Last].Next = s;
    Changed = 1;
  } else if (!Bad && Size < Sum) {
    // Cut short where no run recorded it (a crash, a hand): the parts the
    // file still holds whole stay, the one it ends in is cut short, and
    // those after it are gone.
    unsigned long long Off = 0;
    unsigned int* Link = &t->Head;
    while (Off + Segs[*Link].Length <= Size) {
      Off += Segs[*Link].Length;
      Link = &Segs[*Link].Next;
    }
    const unsigned int Cut = *Link;
    FreeList(Segs[Cut].Next);
    Segs[Cut].Next = NoSeg;
    Segs[Cut].Length = Size - Off;
    if (Segs[Cut].Kind != SegForeign) {
      Segs[Cut].Kind = SegPending;
    } else if (Size == Off) {
      *Link = NoSeg;
      FreeList(Cut);
    }
    Changed = 1;
  }
  if (Bad) {
    FreeList(t->Head);
    t->Head = NoSeg;
    if (Size > 0) {
      unsigned int s = NewSeg();
      if (s == NoSeg) return StateFull();
      Segs[s].Kind = SegForeign;
      Segs[s].Length = Size;
      t->Head = s;
    }
    Changed = 1;
  }
  if (Changed) {
    RecordFile(f);
    Flush();
  }
}


// Splits the part of unknown origin s so that Len bytes from Off within it
// become a part of their own, recorded as the part P.
void Adopt(unsigned int f, unsigned int s, unsigned long long Off, const TakeSeg* P) {
  unsigned int Before = NoSeg, After = NoSeg, Part = NewSeg();
  if (Part == NoSeg) return StateFull();
  if (Off > 0 && (Before = NewSeg()) == NoSeg) return StateFull();
  const unsigned long long Rest = Segs[s].Length - Off - P->Length;
  if (Rest > 0 && (After = NewSeg()) == NoSeg) return StateFull();
  unsigned int* Link = &Files[f].Head;
  while (*Link != s) Link = &Segs[*Link].Next;
  const unsigned int Next = Segs[s].Next;
  Segs[s].Next = NoSeg;
  FreeList(s);
  Segs[Part] = *P;
  Segs[Part].Next = Next;
  if (After != NoSeg) {
    Segs[After].Kind = SegForeign;
    Segs[After].Length = Rest;
    Segs[After].Next = Next;
    Segs[Part].Next = After;
  }
  if (Before != NoSeg) {
    Segs[Before].Kind = SegForeign;
    Segs[Before].Length = Off;
    Segs[Before].Next = Part;
    *Link = Before;
  } else {
    *Link = Part;
  }
  RecordFile(f);
  Flush();
}
