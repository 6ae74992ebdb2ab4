// SPDX-License-Identifier: GPL-3.0-or-later
// The take state of an output path: reading and adding to ".discsift-takes",
// and placing each take's part in its file (format and rules in TakeState.h).
#include "TakeState.h"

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

// ------------------------------------------------ zero-filled sectors, rules

#define SectorLen 2048u

static int AllZero(const unsigned char* p, size_t Len) {
  for (size_t i = 0; i < Len; i++)
    if (p[i] != 0) return 0;
  return 1;
}

// Counts the bytes of a part that lie in sectors holding only zeros, as its
// bytes go by.
struct ZeroCount {
  unsigned long long Zero;
  unsigned int InSector;  // bytes of the current sector seen
  int SectorZero;         // all of them zero
};

static void ZeroStart(ZeroCount* z) {
  z->Zero = 0;
  z->InSector = 0;
  z->SectorZero = 1;
}

static void ZeroAdd(ZeroCount* z, const unsigned char* p, size_t Len) {
  while (Len > 0) {
    size_t n = SectorLen - z->InSector < Len ? SectorLen - z->InSector : Len;
    if (z->SectorZero && !AllZero(p, n)) z->SectorZero = 0;
    z->InSector += (unsigned int)n;
    p += n;
    Len -= n;
    if (z->InSector == SectorLen) {
      if (z->SectorZero) z->Zero += SectorLen;
      z->InSector = 0;
      z->SectorZero = 1;
    }
  }
}

static unsigned long long ZeroEnd(const ZeroCount* z) {
  return z->Zero + (z->InSector > 0 && z->SectorZero ? z->InSector : 0);
}

int TakeBetter(const TakePartInfo* New, const TakePartInfo* Old) {
  if ((New->CutByEnd != 0) != (Old->CutByEnd != 0)) return !New->CutByEnd;
  if (New->Length != Old->Length) return New->CutByEnd ? New->Length > Old->Length : New->Length < Old->Length;
  if (New->Zero != Old->Zero) return New->Zero < Old->Zero;
  return New->Lost < Old->Lost;
}

int SectorsAgree(const unsigned char* A, const unsigned char* B, size_t Len) {
  for (size_t At = 0; At < Len; At += SectorLen) {
    size_t n = Len - At < SectorLen ? Len - At : SectorLen;
    if (memcmp(A + At, B + At, n) != 0 && !AllZero(A + At, n) && !AllZero(B + At, n)) return 0;
  }
  return 1;
}

// ----------------------------------------------------------- the state

#define StateFileName ".discsift-takes"
#define TailFileName ".discsift-tail"
#define StateFirstLine "discsift take state 1"
#define TakeNameMax 48        // a take file's name below the output path: at most 23 characters
#define TakeSegsMax 65536u    // parts of all take files
#define TakeFilesMax 32768u
#define TakeFileSlots 65536u  // name lookup table, twice the files
#define TakeDiscsMax 4096u
#define NoSeg 0xFFFFFFFFu

enum { SegDone = 'C', SegPending = 'I', SegForeign = 'F' };

struct TakeSeg {
  unsigned long long H, HeaderHash, Length, Hash, Lost, Zero;
  unsigned int Next;  // the file's next part, or NoSeg
  unsigned int Disc;  // 1, 2, ...; 0 for bytes of unknown origin
  char Kind;          // SegDone, SegPending or SegForeign
  char CutByEnd;
  char Held;  // in the tail file while an earlier part is rewritten
};

struct TakeFile {
  char Name[TakeNameMax];
  unsigned int Head;  // its first part
  char Synced;        // compared with the file on disk in this run
  char SpliceOpen;    // its tail is held in the tail file
  unsigned long long TailLen, TailHash;
};

struct TakeDisc {
  unsigned long long DiscId, Size;
  int Known;
};

static TakeSeg Segs[TakeSegsMax];
static unsigned int SegsUsed, FreeSegs;
static TakeFile Files[TakeFilesMax];
static unsigned int FilesUsed;
static unsigned int FileSlot[TakeFileSlots];  // file index + 1, 0 when empty
static TakeDisc Discs[TakeDiscsMax + 1];  // by number; 0 is no disc
static unsigned int LastDisc;              // the highest disc number recorded

static char OutDir[PathBufLen];
static char StatePath[PathBufLen], TailPath[PathBufLen];
static FILE* Journal;
static int JournalValid;  // the state file exists and begins with StateFirstLine
static int StateUsable;   // takes are recorded (the tables have room, the file can be written)
static unsigned long long ImageDiscId, ImageSize;
static unsigned int RunDisc;  // the disc this image is, once known (0: not yet)

// The take being written by the fresh path.
static int Recording;
static unsigned int CurFile, CurSeg;
static TakeHash CurHash;
static ZeroCount CurZero;

static unsigned char BufA[ImageBlock], BufB[ImageBlock];

// Takes from here on are added to their files as a carve without the state
// adds them.
static void StateOff(const char* Why) {
  if (StateUsable) fprintf(stderr, "discsift: %s %s: further takes are added to their files unchecked\n", StatePath, Why);
  StateUsable = 0;
}

static void StateFull(void) { StateOff("is full"); }

static unsigned int NewSeg(void) {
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

static void FreeList(unsigned int s) {
  while (s != NoSeg) {
    unsigned int Next = Segs[s].Next;
    Segs[s].Next = FreeSegs;
    FreeSegs = s;
    s = Next;
  }
}

static unsigned int NameSlot(const char* Name) {
  return (unsigned int)(HashBytes(Name, strlen(Name)) % TakeFileSlots);
}

// The file's index, made when Make is set; NoSeg when it is not known or
// the table is full.
static unsigned int FileFor(const char* Name, int Make) {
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

static unsigned long long OffsetOf(unsigned int f, unsigned int Seg) {
  unsigned long long Off = 0;
  for (unsigned int s = Files[f].Head; s != Seg && s != NoSeg; s = Segs[s].Next) Off += Segs[s].Length;
  return Off;
}

static unsigned long long Bytes(unsigned int f) { return OffsetOf(f, NoSeg); }

// -------------------------------------------------------- the state file

static void EscapeName(const char* Name, char* Out) {
  static const char Hex[] = "0123456789ABCDEF";
  for (const unsigned char* p = (const unsigned char*)Name; *p != 0; p++) {
    if (*p <= 0x20 || *p >= 0x7F || *p == '%' || *p == '#') {
      *Out++ = '%';
      *Out++ = Hex[*p >> 4];
      *Out++ = Hex[*p & 15];
    } else {
      *Out++ = (char)*p;
    }
  }
  *Out = 0;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

static int UnescapeName(const char* In, char* Name) {
  unsigned int n = 0;
  for (; *In != 0; In++) {
    char c = *In;
    if (c == '%') {
      int Hi = HexDigit(In[1]), Lo = Hi < 0 ? -1 : HexDigit(In[2]);
      if (Lo < 0) return 0;
      c = (char)(Hi * 16 + Lo);
      In += 2;
    }
    if (n + 1 >= TakeNameMax || c == 0) return 0;
    Name[n++] = c;
  }
  Name[n] = 0;
  return n > 0;
}

// Records waiting to be written: a group is written with one write, so a
// run that ends in the middle leaves it whole or not at all.
static char Pending[1 << 18];
static size_t PendingLen;

static void Flush(void) {
  if (PendingLen == 0) return;
  if (Journal == NULL) {
    Journal = OpenPath(StatePath, JournalValid ? "ab" : "wb");
    if (Journal == NULL) {
      SayReason("create", StatePath, errno);
      StateOff("cannot be written");
      PendingLen = 0;
      return;
    }
    HideFile(StatePath);
    // Unbuffered: a record is in the file once written, and a full disk
    // fails the write itself, which ends the run.
    setvbuf(Journal, NULL, _IONBF, 0);
    if (!JournalValid) WriteOut(Journal, StateFirstLine "\n", strlen(StateFirstLine "\n"), StatePath);
    JournalValid = 1;
  }
  WriteOut(Journal, Pending, PendingLen, StatePath);
  PendingLen = 0;
}

static void Record(const char* Fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

static void Record(const char* Fmt, ...) {
  char Line[512];
  va_list Args;
  va_start(Args, Fmt);
  int n = vsnprintf(Line, sizeof Line - 16, Fmt, Args);
  va_end(Args);
  if (n < 0 || n >= (int)sizeof Line - 16) return;  // cannot happen: names are short
  n += snprintf(Line + n, 16, " #%08x\n", (unsigned int)HashBytes(Line, (size_t)n));
  if (PendingLen + (size_t)n > sizeof Pending) Flush();
  memcpy(Pending + PendingLen, Line, (size_t)n);
  PendingLen += (size_t)n;
}

// Adds the file's parts as they now stand.
static void RecordFile(unsigned int f) {
  char Name[3 * TakeNameMax];
  EscapeName(Files[f].Name, Name);
  Record("R %s", Name);
  unsigned long long Off = 0;
  unsigned int Count = 0;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next, Count++) {
    const TakeSeg* g = &Segs[s];
    Record("P %s %c%c%c %u %llu %016llx %llu %llu %016llx %llu %llu", Name, g->Kind, g->CutByEnd ? 'X' : '-',
           g->Held ? 'H' : '-', g->Disc, g->H, g->HeaderHash, Off, g->Length, g->Hash, g->Lost, g->Zero);
    Off += g->Length;
  }
  Record("E %s %u", Name, Count);
}

// A group being read: its parts, not yet the file's.
static unsigned int GroupFile = NoSeg, GroupHead = NoSeg, GroupLast = NoSeg, GroupCount;
static unsigned long long GroupBytes;
static int GroupBad;

static void DropGroup(void) {
  FreeList(GroupHead);
  GroupFile = GroupHead = GroupLast = NoSeg;
}

// One line of the state file, its check removed.
static void ReadRecord(char* Line) {
  char Kind = Line[0];
  char Word[3 * TakeNameMax + 1], Name[TakeNameMax];
  unsigned int f = NoSeg;
  if (Kind != 'D') {
    if (sscanf(Line + 1, " %143s", Word) != 1 || !UnescapeName(Word, Name)) return;
    f = FileFor(Name, 1);
    if (f == NoSeg) return StateFull();
  }
  // Any line but the next of the group ends a group that has not ended.
  if (GroupFile != NoSeg && !(Kind == 'P' || Kind == 'E') ) DropGroup();
  if (GroupFile != NoSeg && f != GroupFile) DropGroup();

  switch (Kind) {
    case 'D': {
      unsigned int Disc;
      unsigned long long Id, Size;
      if (sscanf(Line + 1, " %u %llx %llu", &Disc, &Id, &Size) == 3 && Disc > 0 && Disc <= TakeDiscsMax) {
        Discs[Disc].DiscId = Id;
        Discs[Disc].Size = Size;
        Discs[Disc].Known = 1;
        if (Disc > LastDisc) LastDisc = Disc;
      }
      return;
    }
    case 'R':
      GroupFile = f;
      GroupHead = GroupLast = NoSeg;
      GroupCount = 0;
      GroupBytes = 0;
      GroupBad = 0;
      return;
    case 'P': {
      if (GroupFile == NoSeg) return;
      char Flags[4];
      TakeSeg g;
      unsigned long long Off;
      memset(&g, 0, sizeof g);
      if (sscanf(Line + 1, " %*s %3s %u %llu %llx %llu %llu %llx %llu %llu", Flags, &g.Disc, &g.H,
                 &g.HeaderHash, &Off, &g.Length, &g.Hash, &g.Lost, &g.Zero) != 9 ||
          strlen(Flags) != 3 || strchr("CIF", Flags[0]) == NULL || g.Disc > TakeDiscsMax || Off != GroupBytes) {
        GroupBad = 1;
        return;
      }
      unsigned int s = NewSeg();
      if (s == NoSeg) {
        GroupBad = 1;
        return StateFull();
      }
      Segs[s] = g;
      Segs[s].Next = NoSeg;
      Segs[s].Kind = Flags[0];
      Segs[s].CutByEnd = Flags[1] == 'X';
      Segs[s].Held = Flags[2] == 'H';
      if (g.Disc > LastDisc) LastDisc = g.Disc;
      if (GroupLast == NoSeg)
        GroupHead = s;
      else
        Segs[GroupLast].Next = s;
      GroupLast = s;
      GroupCount++;
      GroupBytes += g.Length;
      return;
    }
    case 'E': {
      unsigned int Count;
      if (GroupFile == NoSeg) return;
      if (sscanf(Line + 1, " %*s %u", &Count) == 1 && Count == GroupCount && !GroupBad) {
        FreeList(Files[f].Head);
        Files[f].Head = GroupHead;
        GroupFile = GroupHead = GroupLast = NoSeg;
      } else {
        DropGroup();
      }
      return;
    }
    case 'T':
      if (sscanf(Line + 1, " %*s %llu %llx", &Files[f].TailLen, &Files[f].TailHash) == 2) Files[f].SpliceOpen = 1;
      return;
    case 'U':
      Files[f].SpliceOpen = 0;
      return;
    default:
      return;
  }
}

static void LoadState(void) {
  FILE* In = OpenPath(StatePath, "rb");
  if (In == NULL) return;
  static char Line[1024];
  if (fgets(Line, sizeof Line, In) == NULL || strcmp(Line, StateFirstLine "\n") != 0) {
    fprintf(stderr, "discsift: %s is not a take state file: it is written afresh\n", StatePath);
    fclose(In);
    return;
  }
  JournalValid = 1;
  while (fgets(Line, sizeof Line, In) != NULL) {
    size_t n = strlen(Line);
    if (n == 0 || Line[n - 1] != '\n') {
      // Too long, or the last line cut short: no record of ours.
      int c = 0;
      while (n == sizeof Line - 1 && (c = fgetc(In)) != EOF && c != '\n') {
      }
      continue;
    }
    char* Check = n >= 11 ? Line + n - 11 : NULL;
    unsigned int Want;
    char Tail;
    if (Check == NULL || Check[0] != ' ' || Check[1] != '#' || sscanf(Check + 2, "%8x%c", &Want, &Tail) != 2 ||
        Tail != '\n' || (unsigned int)HashBytes(Line, (size_t)(Check - Line)) != Want)
      continue;
    *Check = 0;
    ReadRecord(Line);
  }
  DropGroup();
  fclose(In);
}

// ----------------------------------------------------- files and copies

static void FullName(char* Out, const char* Name) { ComposePath(Out, "%s%s", OutDir, Name); }

// Compares Len bytes of the file NameSt from FileAt with the image from
// ImageAt: every byte (Exact), or sector by sector (SectorsAgree).
static int FileAgrees(const char* NameSt, unsigned long long FileAt, FILE* fin, ImagePos ImageAt,
                      unsigned long long Len, int Exact) {
  FILE* In = OpenPath(NameSt, "rb");
  if (In == NULL) return 0;
  int Agree = SeekTo(In, FileAt) == 0;
  for (unsigned long long Done = 0; Agree && Done < Len;) {
    unsigned int n = Len - Done < ImageBlock ? (unsigned int)(Len - Done) : ImageBlock;
    Agree = fread(BufA, 1, n, In) == n && ReadAt(fin, ImageAt + Done, BufB, n) == n &&
            (Exact ? memcmp(BufA, BufB, n) == 0 : SectorsAgree(BufA, BufB, n));
    Done += n;
  }
  fclose(In);
  return Agree;
}

// Appends Len bytes of the file From, from FromAt, to the open file fout.
static unsigned long long CopyFileBytes(const char* From, unsigned long long FromAt, unsigned long long Len,
                                        FILE* fout, const char* OutName, TakeHash* h) {
  FILE* In = OpenPath(From, "rb");
  if (In == NULL) return 0;
  unsigned long long Done = 0;
  if (SeekTo(In, FromAt) == 0)
    while (Done < Len) {
      unsigned int Want = Len - Done < ImageBlock ? (unsigned int)(Len - Done) : ImageBlock;
      size_t n = fread(BufA, 1, Want, In);
      WriteOut(fout, BufA, n, OutName);
      if (h != NULL) HashAdd(h, BufA, n);
      Done += n;
      if (n < Want) break;
    }
  fclose(In);
  return Done;
}

void TakeSeen(const void* Data, size_t Len) {
  if (!Recording) return;
  HashAdd(&CurHash, Data, Len);
  ZeroAdd(&CurZero, (const unsigned char*)Data, Len);
}

ImagePos TakeCopyRange(FILE* fin, ImagePos From, ImagePos Len, FILE* fout, const char* NameSt) {
  ImagePos Done = 0;
  while (Done < Len && !Interrupted) {
    unsigned int Want = Len - Done < ImageBlock ? (unsigned int)(Len - Done) : ImageBlock;
    unsigned int n = ReadAt(fin, From + Done, BufB, Want);
    WriteOut(fout, BufB, n, NameSt);
    TakeSeen(BufB, n);
    Done += n;
    if (n < Want) break;
  }
  return Done;
}

// Hash, zero-filled bytes and lost bytes of image bytes [From, To).
static void MeasureImage(FILE* fin, ImagePos From, ImagePos To, TakePartInfo* N) {
  TakeHash h;
  ZeroCount z;
  HashStart(&h);
  ZeroStart(&z);
  for (ImagePos Pos = From; Pos < To;) {
    unsigned int Want = To - Pos < ImageBlock ? (unsigned int)(To - Pos) : ImageBlock;
    unsigned int n = ReadAt(fin, Pos, BufB, Want);
    HashAdd(&h, BufB, n);
    ZeroAdd(&z, BufB, n);
    Pos += n;
    if (n < Want) {
      To = Pos;
      break;
    }
  }
  N->Length = To - From;
  N->Hash = HashEnd(&h);
  N->Zero = ZeroEnd(&z);
  N->Lost = LostBytes(From, To);
}

// ------------------------------------------------------------ discs

static void NoteDisc(unsigned int Disc) {
  if (RunDisc == 0 && Disc != 0) RunDisc = Disc;
}

// The disc this image is: known from a part it matched, else the disc
// recorded with this image's first bytes and size, else a new one.
static unsigned int NeedDisc(void) {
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

// --------------------------------------------- the file against the state

// Makes the file's parts agree with the file on disk, once a run: bytes
// the parts do not account for are of unknown origin.
static void SyncFile(unsigned int f) {
  TakeFile* t = &Files[f];
  if (t->Synced) return;
  t->Synced = 1;
  char NameSt[PathBufLen];
  FullName(NameSt, t->Name);
  ImagePos Size = 0;
  const int Exists = FileSizeOf(NameSt, &Size);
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

// Puts the bytes held in the tail file back after the parts before them,
// and records the file as whole again.
static void RestoreTail(unsigned int f) {
  TakeFile* t = &Files[f];
  char NameSt[PathBufLen];
  FullName(NameSt, t->Name);
  // The parts before the held ones: a part cut short keeps what it holds,
  // anything after a whole part is a tail that was being put back.
  unsigned long long Before = 0;
  unsigned int LastBefore = NoSeg;
  for (unsigned int s = t->Head; s != NoSeg && !Segs[s].Held; s = Segs[s].Next) {
    Before += Segs[s].Length;
    LastBefore = s;
  }
  ImagePos Size = 0;
  FileSizeOf(NameSt, &Size);
  if (LastBefore != NoSeg && Segs[LastBefore].Kind == SegPending && Size > Before) {
    Segs[LastBefore].Length += Size - Before;
    Before = Size;
  }
  if (Size != Before) CutFileTo(NameSt, Before);
  FILE* fout = CreateOut(NameSt, "ab", "TAKE output file");
  setvbuf(fout, NULL, _IONBF, 0);
  CopyFileBytes(TailPath, 0, t->TailLen, fout, NameSt, NULL);
  CloseOut(fout, NameSt);
  for (unsigned int s = t->Head; s != NoSeg; s = Segs[s].Next) Segs[s].Held = 0;
  t->SpliceOpen = 0;
  char Name[3 * TakeNameMax];
  EscapeName(t->Name, Name);
  RecordFile(f);
  Record("U %s", Name);
  Flush();
  RemovePath(TailPath);
}

// A rewrite that a run ended in the middle of: the bytes after the part
// being rewritten wait in the tail file.
static void FinishSplice(unsigned int f) {
  TakeFile* t = &Files[f];
  int Held = 0;
  for (unsigned int s = t->Head; s != NoSeg; s = Segs[s].Next) Held |= Segs[s].Held;
  ImagePos Size = 0;
  int Whole = 0;
  if (Held && FileSizeOf(TailPath, &Size) && Size == t->TailLen) {
    TakeHash h;
    HashStart(&h);
    FILE* In = OpenPath(TailPath, "rb");
    size_t n;
    while (In != NULL && (n = fread(BufA, 1, ImageBlock, In)) > 0) HashAdd(&h, BufA, n);
    if (In != NULL) fclose(In);
    Whole = HashEnd(&h) == t->TailHash;
  }
  if (Whole) return RestoreTail(f);
  char Name[3 * TakeNameMax];
  EscapeName(t->Name, Name);
  if (Held) {
    // The held bytes are gone: the file keeps what it holds.
    fprintf(stderr, "discsift: the end of %s%s, kept in %s, is missing or damaged: %s%s keeps what it holds\n",
            OutDir, t->Name, TailPath, OutDir, t->Name);
    unsigned int* Link = &t->Head;
    while (*Link != NoSeg && !Segs[*Link].Held) Link = &Segs[*Link].Next;
    FreeList(*Link);
    *Link = NoSeg;
    t->Synced = 0;
    RecordFile(f);
  }
  else
    RemovePath(TailPath);  // the rewrite had not begun
  t->SpliceOpen = 0;
  Record("U %s", Name);
  Flush();
}

void TakeStateOpen(FILE* fin, const char* OutFilePath) {
  memset(FileSlot, 0, sizeof FileSlot);
  SegsUsed = FilesUsed = LastDisc = 0;
  memset(Discs, 0, sizeof Discs);
  FreeSegs = NoSeg;
  GroupFile = GroupHead = GroupLast = NoSeg;
  PendingLen = 0;
  Journal = NULL;
  JournalValid = 0;
  StateUsable = 1;
  Recording = 0;
  RunDisc = 0;
  strcpy(OutDir, OutFilePath);
  ComposePath(StatePath, "%s%s", OutFilePath, StateFileName);
  ComposePath(TailPath, "%s%s", OutFilePath, TailFileName);

  unsigned char First[SectorLen];
  unsigned int n = ReadAt(fin, 0, First, SectorLen);
  ImageDiscId = HashBytes(First, n);
  ImageSize = FileSize;

  LoadState();
  int Splice = 0;
  for (unsigned int f = 0; f < FilesUsed; f++)
    if (Files[f].SpliceOpen) {
      FinishSplice(f);
      Splice = 1;
    }
  if (!Splice) RemovePath(TailPath);
}

void TakeStateClose(void) {
  Flush();
  if (Journal != NULL) fclose(Journal);
  Journal = NULL;
}

// ---------------------------------------------------------- the takes

static const char* NameBelow(const char* NameSt) { return NameSt + strlen(OutDir); }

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
  HashStart(&CurHash);
  ZeroStart(&CurZero);
}

void TakeWriteEnd(ImagePos DataStart, ImagePos DataStop, int CutByEnd) {
  if (!Recording) return;
  Recording = 0;
  TakeSeg* g = &Segs[CurSeg];
  g->Length = CurHash.Total;
  g->Hash = HashEnd(&CurHash);
  g->Zero = ZeroEnd(&CurZero);
  g->Lost = LostBytes(DataStart, DataStart + g->Length);
  g->CutByEnd = (char)(CutByEnd != 0);
  if (DataStart + g->Length == DataStop && !Interrupted) g->Kind = SegDone;
  RecordFile(CurFile);
  Flush();
}

// Writes the new part N (image bytes from DataStart) into file f, in place
// of part Old, or, when Old is NoSeg, after part Prev (NoSeg: first).
// Bytes that follow the place are kept in the tail file meanwhile and put
// back after it.
static void PlainAppend(FILE* fin, const char* NameSt, ImagePos DataStart, ImagePos Len) {
  FILE* fout = CreateOut(NameSt, "ab+", "TAKE output file");
  setvbuf(fout, NULL, _IONBF, 0);
  TakeCopyRange(fin, DataStart, Len, fout, NameSt);
  CloseOut(fout, NameSt);
  if (Interrupted) EndInterrupted(NameSt);
}

// Writes the new part N (image bytes from DataStart) into file f, in place
// of part Old, or, when Old is NoSeg, after part Prev (NoSeg: first).
// Bytes that follow the place are kept in the tail file meanwhile and put
// back after it.
static void WritePart(unsigned int f, const char* NameSt, FILE* fin, unsigned int Prev, unsigned int Old,
                      ImagePos DataStart, const TakePartInfo* N, ImagePos H, unsigned long long HeaderHash,
                      unsigned int Disc) {
  TakeFile* t = &Files[f];
  const unsigned long long Size = Bytes(f);
  unsigned long long OldLen = 0;
  unsigned int s = Old;
  if (s != NoSeg) {
    OldLen = Segs[s].Length;
  } else {
    s = NewSeg();
    if (s == NoSeg) {
      StateFull();
      return PlainAppend(fin, NameSt, DataStart, N->Length);
    }
    unsigned int* Link = Prev == NoSeg ? &t->Head : &Segs[Prev].Next;
    Segs[s].Next = *Link;
    *Link = s;
  }
  const unsigned long long At = OffsetOf(f, s);
  Segs[s].Kind = SegPending;
  Segs[s].Disc = Disc;
  Segs[s].H = H;
  Segs[s].HeaderHash = HeaderHash;
  Segs[s].CutByEnd = 0;
  const unsigned long long TailAt = At + OldLen, TailLen = Size - TailAt;
  // A part of the same length is written over in place; otherwise the file
  // is cut back to the place (a part cut short is never added to).
  const int InPlace = TailLen > 0 && OldLen == N->Length;
  Segs[s].Length = InPlace ? OldLen : 0;

  if (TailLen > 0 && !InPlace) {
    // The bytes after the place wait in the tail file.
    FILE* Tail = CreateOut(TailPath, "wb", "TAKE state file");
    setvbuf(Tail, NULL, _IONBF, 0);
    TakeHash h;
    HashStart(&h);
    if (CopyFileBytes(NameSt, TailAt, TailLen, Tail, TailPath, &h) != TailLen) {
      printf("ERROR reading TAKE file named %s\n", NameSt);
      NoteRunStatus(RunWriteFailed);
      EndRun();
    }
    CloseOut(Tail, TailPath);
    t->SpliceOpen = 1;
    t->TailLen = TailLen;
    t->TailHash = HashEnd(&h);
    for (unsigned int g = Segs[s].Next; g != NoSeg; g = Segs[g].Next) Segs[g].Held = 1;
    char Name[3 * TakeNameMax];
    EscapeName(t->Name, Name);
    Record("T %s %llu %016llx", Name, TailLen, t->TailHash);
  }
  RecordFile(f);
  Flush();

  FILE* fout;
  if (InPlace) {
    fout = CreateOut(NameSt, "rb+", "TAKE output file");
    SeekTo(fout, At);
  } else {
    if (At < Size) CutFileTo(NameSt, At);
    fout = CreateOut(NameSt, "ab", "TAKE output file");
  }
  setvbuf(fout, NULL, _IONBF, 0);
  HashStart(&CurHash);
  ZeroStart(&CurZero);
  Recording = 1;
  const ImagePos Copied = TakeCopyRange(fin, DataStart, N->Length, fout, NameSt);
  Recording = 0;
  CloseOut(fout, NameSt);

  TakeSeg* g = &Segs[s];
  if (!InPlace) g->Length = Copied;
  if (Copied == N->Length) {
    g->Kind = SegDone;
    g->Hash = HashEnd(&CurHash);
    g->Zero = ZeroEnd(&CurZero);
    g->Lost = N->Lost;
    g->CutByEnd = (char)N->CutByEnd;
  }
  RecordFile(f);
  Flush();
  if (t->SpliceOpen) RestoreTail(f);
  if (Interrupted) EndInterrupted(NameSt);
}

static TakePartInfo InfoOf(const TakeSeg* g) {
  TakePartInfo i;
  i.Length = g->Length;
  i.Hash = g->Hash;
  i.Lost = g->Lost;
  i.Zero = g->Zero;
  i.CutByEnd = g->CutByEnd;
  return i;
}

// Splits the part of unknown origin s so that Len bytes from Off within it
// become a part of their own, recorded as the part P.
static void Adopt(unsigned int f, unsigned int s, unsigned long long Off, const TakeSeg* P) {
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

int PlaceTake(FILE* fin, const char* NameSt, ImagePos H, const unsigned char* Header, ImagePos DataStart,
              ImagePos DataStop, int CutByEnd) {
  unsigned int f = StateUsable ? FileFor(NameBelow(NameSt), 1) : NoSeg;
  if (f != NoSeg) SyncFile(f);
  if (f == NoSeg || !StateUsable) {
    printf("Writing TAKE file %s\n", NameSt);
    PlainAppend(fin, NameSt, DataStart, DataStop - DataStart);
    return 1;
  }

  TakePartInfo N;
  MeasureImage(fin, DataStart, DataStop, &N);
  if (Interrupted) EndInterrupted(NULL);  // nothing written yet
  N.CutByEnd = CutByEnd;
  const unsigned long long HeaderHash = HashBytes(Header, 48);

  // The same part, known by its header: held whole, cut short, or another
  // version of it from an image of the same disc.
  unsigned int Pend = NoSeg, Other = NoSeg;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next) {
    TakeSeg* g = &Segs[s];
    if (g->Kind == SegForeign || g->H != H || g->HeaderHash != HeaderHash) continue;
    if (g->Kind != SegDone || g->Length != N.Length || g->Hash != N.Hash) continue;
    if (FileAgrees(NameSt, OffsetOf(f, s), fin, DataStart, N.Length, 1)) {
      NoteDisc(g->Disc);
      printf("TAKE file %s already holds this take: not written again\n", NameSt);
      return 1;
    }
    // The file no longer holds what the state says it does there.
    g->Kind = SegForeign;
    g->Disc = 0;
    RecordFile(f);
    Flush();
  }
  for (unsigned int s = Files[f].Head; s != NoSeg && Pend == NoSeg; s = Segs[s].Next) {
    const TakeSeg* g = &Segs[s];
    if (g->Kind == SegForeign || g->H != H || g->HeaderHash != HeaderHash) continue;
    const unsigned long long Common = g->Length < N.Length ? g->Length : N.Length;
    if ((g->Kind == SegPending || Other == NoSeg) &&
        FileAgrees(NameSt, OffsetOf(f, s), fin, DataStart, Common, 0))
      *(g->Kind == SegPending ? &Pend : &Other) = s;
  }
  if (Pend != NoSeg) {
    NoteDisc(Segs[Pend].Disc);
    printf("Completing TAKE file %s, which an earlier run cut short\n", NameSt);
    WritePart(f, NameSt, fin, NoSeg, Pend, DataStart, &N, H, HeaderHash, Segs[Pend].Disc);
    return 1;
  }
  if (Other != NoSeg) {
    NoteDisc(Segs[Other].Disc);
    const TakePartInfo Old = InfoOf(&Segs[Other]);
    if (!TakeBetter(&N, &Old)) {
      printf("TAKE file %s already holds this take, from an image at least as good: not written again\n",
             NameSt);
      return 0;
    }
    printf("Rewriting TAKE file %s: this image holds more of the take than the one it was carved from\n",
           NameSt);
    WritePart(f, NameSt, fin, NoSeg, Other, DataStart, &N, H, HeaderHash, Segs[Other].Disc);
    return 1;
  }

  // Bytes of unknown origin that begin or end with this part: it is there.
  TakeSeg P;
  memset(&P, 0, sizeof P);
  P.Kind = SegDone;
  P.H = H;
  P.HeaderHash = HeaderHash;
  P.Length = N.Length;
  P.Hash = N.Hash;
  P.Lost = N.Lost;
  P.Zero = N.Zero;
  P.CutByEnd = (char)CutByEnd;
  unsigned int Last = NoSeg;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next) {
    Last = s;
    const TakeSeg* g = &Segs[s];
    if (g->Kind != SegForeign || g->Length < N.Length) continue;
    const unsigned long long Off = OffsetOf(f, s);
    unsigned long long Within = 0;
    int There = FileAgrees(NameSt, Off, fin, DataStart, N.Length, 1);
    if (!There && g->Length > N.Length) {
      Within = g->Length - N.Length;
      There = FileAgrees(NameSt, Off + Within, fin, DataStart, N.Length, 1);
    }
    if (There) {
      P.Disc = NeedDisc();
      Adopt(f, s, Within, &P);
      printf("TAKE file %s already holds this take: not written again\n", NameSt);
      return 1;
    }
  }
  // Bytes of unknown origin at the end of the file that begin this part:
  // this part, cut short.
  if (Last != NoSeg && Segs[Last].Kind == SegForeign && Segs[Last].Length < N.Length &&
      FileAgrees(NameSt, OffsetOf(f, Last), fin, DataStart, Segs[Last].Length, 1)) {
    printf("Completing TAKE file %s, which an earlier run cut short\n", NameSt);
    WritePart(f, NameSt, fin, NoSeg, Last, DataStart, &N, H, HeaderHash, NeedDisc());
    return 1;
  }

  // A part the file does not hold: after the parts of this disc and of the
  // discs carved before it, before those of discs carved after it.
  const unsigned int Disc = NeedDisc();
  unsigned int Prev = NoSeg, CutBefore = NoSeg;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next)
    if (Segs[s].Kind == SegForeign || Segs[s].Disc <= Disc) Prev = s;
  for (unsigned int s = Prev == NoSeg ? NoSeg : Files[f].Head; s != NoSeg; s = Segs[s].Next) {
    if (Segs[s].Kind == SegPending) CutBefore = s;
    if (s == Prev) break;
  }
  const int Later = Prev == NoSeg ? Files[f].Head != NoSeg : Segs[Prev].Next != NoSeg;
  if (Later)
    printf("Writing TAKE file %s, this disc's part before the part of a disc carved after it\n", NameSt);
  else
    printf("Writing TAKE file %s\n", NameSt);
  if (CutBefore != NoSeg)
    printf("TAKE file %s holds a part that an earlier run cut short: carve its disc again to complete it\n",
           NameSt);
  WritePart(f, NameSt, fin, Prev, NoSeg, DataStart, &N, H, HeaderHash, Disc);
  return 1;
}

void EndInterrupted(const char* NameSt) {
  ShowProgress();  // the message begins on a new line below the last position
  if (NameSt != NULL) {
    printf("\nTAKE file %s is cut short: the run was interrupted. Run it again to complete the take\n", NameSt);
    Tally.CutShort++;
  } else {
    printf("\nThe run was interrupted. Run it again to carve the rest\n");
  }
  TakeStateClose();
  NoteRunStatus(RunIncomplete);
  EndRun();
}
