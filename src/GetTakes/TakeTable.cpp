// SPDX-License-Identifier: GPL-3.0-or-later
// The tables of the take state: every take file's parts, the discs.
#include <stdio.h>
#include <string.h>

#include "TakeState.h"
#include "TakeTable.h"

TakeSeg Segs[TakeSegsMax];
unsigned int SegsUsed, FreeSegs;
TakeFile Files[TakeFilesMax];
unsigned int FilesUsed;
unsigned int FileSlot[TakeFileSlots];  // file index + 1, 0 when empty
TakeDisc Discs[TakeDiscsMax + 1];  // by number; 0 is no disc
unsigned int LastDisc;              // the highest disc number recorded

char OutDir[PathBufLen];
char StatePath[PathBufLen], TailPath[PathBufLen];
FILE* Journal;
int JournalValid;  // the state file exists and begins with StateFirstLine
int StateUsable;   // takes are recorded (the tables have room, the file can be written)
unsigned long long ImageDiscId, ImageSize;
unsigned int RunDisc;  // the disc this image is, once known (0: not yet)

// The take being written by the fresh path.
int Recording;
unsigned int CurFile, CurSeg;
TakeHash CurHash;
ZeroCount CurZero;

unsigned char BufA[ImageBlock], BufB[ImageBlock];

// Takes from here on are added to their files as a carve without the state
// adds them.
void StateOff(const char* Why) {
  if (StateUsable) fprintf(stderr, "discsift: %s %s: further takes are added to their files unchecked\n", StatePath, Why);
  StateUsable = 0;
}

void StateFull(void) { StateOff("is full"); }

unsigned int NewSeg(void) {
  unsigned int s;
  if (FreeSegs != NoSeg) {
    s = FreeSegs;
    FreeSegs = Segs[s].Next;
  } else if (SegsUsed < TakeSegsMax) {
    s = SegsUsed++;
  } else {
    return NoSeg;
  }
  memset(&Segs[s], 0, sizeof Segs[s]);
  Segs[s].Next = NoSeg;
  return s;
}

void FreeList(unsigned int s) {
  while (s != NoSeg) {
    unsigned int Next = Segs[s].Next;
    Segs[s].Next = FreeSegs;
    FreeSegs = s;
    s = Next;
  }
}

unsigned int NameSlot(const char* Name) {
  return (unsigned int)(HashBytes(Name, strlen(Name)) % TakeFileSlots);
}

// The file's index, made when Make is set; NoSeg when it is not known or
// the table is full.
unsigned int FileFor(const char* Name, int Make) {
  if (strlen(Name) >= TakeNameMax) return NoSeg;
  unsigned int i = NameSlot(Name);
  for (; FileSlot[i] != 0; i = (i + 1) % TakeFileSlots)
    if (strcmp(Files[FileSlot[i] - 1].Name, Name) == 0) return FileSlot[i] - 1;
  if (!Make || FilesUsed == TakeFilesMax) return NoSeg;
  TakeFile* f = &Files[FilesUsed];
  memset(f, 0, sizeof *f);
  strcpy(f->Name, Name);
  f->Head = NoSeg;
  FileSlot[i] = ++FilesUsed;
  return FilesUsed - 1;
}

unsigned long long OffsetOf(unsigned int f, unsigned int Seg) {
  unsigned long long Off = 0;
  for (unsigned int s = Files[f].Head; s != Seg && s != NoSeg; s = Segs[s].Next) Off += Segs[s].Length;
  return Off;
}

unsigned long long Bytes(unsigned int f) { return OffsetOf(f, NoSeg); }

void NoteDisc(unsigned int Disc) {
  if (RunDisc == 0 && Disc != 0) RunDisc = Disc;
}

// The disc this image is: known from a part it matched, else the disc
// recorded with this image's first bytes and size, else a new one.
unsigned int NeedDisc(void) {
  if (RunDisc != 0) return RunDisc;
  for (unsigned int d = 1; d <= LastDisc; d++)
    if (Discs[d].Known && Discs[d].DiscId == ImageDiscId && Discs[d].Size == ImageSize) return RunDisc = d;
  // After every disc recorded, also those whose record was lost.
  if (LastDisc == TakeDiscsMax) return RunDisc = LastDisc;
  RunDisc = ++LastDisc;
  Discs[RunDisc].DiscId = ImageDiscId;
  Discs[RunDisc].Size = ImageSize;
  Discs[RunDisc].Known = 1;
  Record("D %u %016llx %llu", RunDisc, ImageDiscId, ImageSize);
  return RunDisc;
}
