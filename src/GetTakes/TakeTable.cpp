// SPDX-License-Identifier: GPL-3.0-or-later
// The tables of the take state: every take file's parts, the discs.
#include <stdio.h>
#include <string.h>

#include "Console.h"
#include "ImageRead.h"
#include "Models.h"
#include "RescueMap.h"
#include "RunStatus.h"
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
char RunImage[ImageNameMax];
unsigned int RunDisc;  // the disc this image is, once known (0: not yet)

// The take being written by the fresh path.
int Recording;
int Lazy;
unsigned int CurFile, CurSeg;
TakeHash CurHash;
ZeroCount CurZero;

unsigned char BufA[ImageBlock], BufB[ImageBlock];

// The tables cannot hold the state: the run ends before another take is
// written, since a take added unchecked could double what its file holds.
void StateFull(void) {
  Flush();
  ClearProgress();
  printf("ERROR: the take state %s is too large: it may record at most %u take files and %u parts. "
         "Carve into an output path of its own\n",
         StatePath, TakeFilesMax, TakeSegsMax);
  NoteRunStatus(RunWriteFailed);
  EndRun();
}

// Names the state records: a take file's, SONG<n>/ and a model's take
// prefix, take number and extension, the number free of the bytes a carve
// never writes; a song record's or event list's, SONG<n>/ and the model's
// name for it. No other name counts, so a record never reaches elsewhere.

// The file name after "SONG<n>/" (n from -128 to 127, as the carve writes
// it), or NULL.
static const char* InSongFolder(const char* Name) {
  if (strncmp(Name, "SONG", 4) != 0) return NULL;
  const char* p = Name + 4;
  const int Neg = *p == '-';
  if (Neg) p++;
  int n = 0, Digits = 0;
  for (; *p >= '0' && *p <= '9' && Digits < 4; p++, Digits++) n = n * 10 + (*p - '0');
  if (Digits == 0 || Digits > 3 || (Digits > 1 && p[-Digits] == '0') || (Neg && n == 0) ||
      n > (Neg ? 128 : 127) || *p != '/')
    return NULL;
  return p + 1;
}

int IsTakeName(const char* Name) {
  const char* p = InSongFolder(Name);
  if (p == NULL) return 0;
  for (unsigned int i = 0; i < ModelCount; i++) {
    const VsModel* m = &Models[i];
    const size_t Pre = strlen(m->TakePrefix), Ext = strlen(m->Extension);
    if (strncmp(p, m->TakePrefix, Pre) != 0 || strlen(p) != Pre + m->TakeNumLen + Ext ||
        strcmp(p + Pre + m->TakeNumLen, m->Extension) != 0)
      continue;
    int Safe = 1;
    for (unsigned int k = 0; k < m->TakeNumLen; k++)
      if (p[Pre + k] == 0 || strchr("/\\:*?\"<>|", p[Pre + k]) != NULL) Safe = 0;
    if (Safe) return 1;
  }
  return 0;
}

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
static void RecordDisc(void) {
  static char Esc[3 * ImageNameMax];
  strcpy(Discs[RunDisc].Image, RunImage);
  EscapeName(RunImage, Esc);
  Record("D %u %016llx %llu %s", RunDisc, ImageDiscId, ImageSize, Esc);
}

unsigned int NeedDisc(void) {
  if (RunDisc != 0) return RunDisc;
  for (unsigned int d = 1; d <= LastDisc; d++)
    if (Discs[d].Known && Discs[d].DiscId == ImageDiscId && Discs[d].Size == ImageSize) {
      RunDisc = d;
      // The disc's record names the image it was carved from last.
      if (strcmp(Discs[d].Image, RunImage) != 0) RecordDisc();
      return RunDisc;
    }
  // After every disc recorded, also those whose record was lost.
  if (LastDisc == TakeDiscsMax) return RunDisc = LastDisc;
  RunDisc = ++LastDisc;
  Discs[RunDisc].DiscId = ImageDiscId;
  Discs[RunDisc].Size = ImageSize;
  Discs[RunDisc].Known = 1;
  RecordDisc();
  return RunDisc;
}

int IsWrittenName(const char* Name) {
  const char* p = InSongFolder(Name);
  if (p == NULL) return 0;
  for (unsigned int i = 0; i < ModelCount; i++) {
    const VsModel* m = &Models[i];
    const size_t Ext = strlen(m->Extension);
    const char* Bases[2] = {"SONG", m->EventListName};
    for (unsigned int b = 0; b < 2; b++) {
      const char* Base = Bases[b];
      const size_t n = strlen(Base);
      if (strncmp(p, Base, n) == 0 && strcmp(p + n, m->Extension) == 0 && strlen(p) == n + Ext) return 1;
    }
  }
  return 0;
}

WrittenFile Written[WrittenMax];
unsigned int WrittenUsed;

static WrittenFile* WrittenFor(const char* Name) {
  for (unsigned int i = 0; i < WrittenUsed; i++)
    if (strcmp(Written[i].Name, Name) == 0) return &Written[i];
  return NULL;
}

void NoteWritten(const WrittenFile* w) {
  WrittenFile* Old = WrittenFor(w->Name);
  if (Old == NULL) {
    if (WrittenUsed == WrittenMax) return StateFull();
    Old = &Written[WrittenUsed++];
  }
  *Old = *w;
}

void StateNoteFile(FILE* fin, const char* NameSt, ImagePos From, ImagePos Len) {
  const char* Name = NameBelow(NameSt);
  if (!IsWrittenName(Name) || strlen(Name) >= TakeNameMax) return;
  WrittenFile w;
  memset(&w, 0, sizeof w);
  strcpy(w.Name, Name);
  w.Disc = NeedDisc();
  TakeHash h;
  HashStart(&h);
  for (ImagePos Pos = From; Pos < From + Len;) {
    const unsigned int Want = From + Len - Pos < ImageBlock ? (unsigned int)(From + Len - Pos) : ImageBlock;
    const unsigned int n = ReadAt(fin, Pos, BufB, Want);
    HashAdd(&h, BufB, n);
    Pos += n;
    w.Length += n;
    if (n < Want) break;
  }
  w.Hash = HashEnd(&h);
  w.Lost = LostBytes(From, From + w.Length);
  NoteWritten(&w);
  char Esc[3 * TakeNameMax];
  EscapeName(Name, Esc);
  // Written with the first take's records, or when the state is closed.
  Record("W %s %u %llu %016llx %llu", Esc, w.Disc, w.Length, w.Hash, w.Lost);
}

int StateRecordedFile(const char* NameSt, unsigned int* Disc, unsigned long long* Length, unsigned long long* Hash,
                      unsigned long long* Lost) {
  const WrittenFile* w = WrittenFor(NameBelow(NameSt));
  if (w == NULL) return 0;
  *Disc = w->Disc;
  *Length = w->Length;
  *Hash = w->Hash;
  *Lost = w->Lost;
  return 1;
}

const CopyRecord* StateCopyRecord(const char* NameSt, CopyRecord* r) {
  unsigned int Disc;
  unsigned long long Hash;
  return StateRecordedFile(NameSt, &Disc, &r->Length, &Hash, &r->Lost) ? r : NULL;
}
