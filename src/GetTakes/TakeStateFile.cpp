// SPDX-License-Identifier: GPL-3.0-or-later
// The state file ".discsift-takes": its records, read and added.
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

void EscapeName(const char* Name, char* Out) {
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

int UnescapeName(const char* In, char* Name) { return UnescapeTo(In, Name, TakeNameMax); }

int UnescapeTo(const char* In, char* Name, unsigned int Max) {
  unsigned int n = 0;
  for (; *In != 0; In++) {
    char c = *In;
    if (c == '%') {
      int Hi = HexDigit(In[1]), Lo = Hi < 0 ? -1 : HexDigit(In[2]);
      if (Lo < 0) return 0;
      c = (char)(Hi * 16 + Lo);
      In += 2;
    }
    if (n + 1 >= Max || c == 0) return 0;
    Name[n++] = c;
  }
  Name[n] = 0;
  return n > 0;
}

// Records waiting to be written: a group is written with one write, so a
// run that ends in the middle leaves it whole or not at all.
static char Pending[1 << 18];
static size_t PendingLen;

void Flush(void) {
  if (PendingLen == 0) return;
  if (Journal == NULL) {
    // A state that cannot be written ends the run as any output file does:
    // takes added unchecked could double what the files hold.
    Journal = TakeOpenOut(StatePath, JournalValid ? "ab" : "wb", "TAKE state file");
    if (Journal != NULL) HideFile(StatePath);
    // Unbuffered: a record is in the file once written, and a full disk
    // fails the write itself, which ends the run.
    setvbuf(Journal, NULL, _IONBF, 0);
    if (!JournalValid) WriteOut(Journal, StateFirstLine "\n", strlen(StateFirstLine "\n"), StatePath);
    JournalValid = 1;
  }
  WriteOut(Journal, Pending, PendingLen, StatePath);
  PendingLen = 0;
}

void Record(const char* Fmt, ...) {
  char Line[3 * ImageNameMax + 128];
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
void RecordFile(unsigned int f) {
  char Name[3 * TakeNameMax];
  EscapeName(Files[f].Name, Name);
  Record("R %s", Name);
  unsigned long long Off = 0;
  unsigned int Count = 0;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next, Count++) {
    const TakeSeg* g = &Segs[s];
    const char End = g->End != 0 ? g->End : g->CutByEnd ? (char)EndCut : (char)EndUnknown;
    Record("P %s %c%c%c %u %llu %016llx %llu %llu %016llx %llu %llu", Name, g->Kind, End,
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

// A song record or event list written: W <name> <disc> <length> <hash> <lost>.
static void ReadWritten(const char* Line) {
  char Word[3 * TakeNameMax + 1], Name[TakeNameMax];
  WrittenFile w;
  memset(&w, 0, sizeof w);
  if (sscanf(Line + 1, " %143s %u %llu %llx %llu", Word, &w.Disc, &w.Length, &w.Hash, &w.Lost) != 5 ||
      !UnescapeName(Word, Name) || !IsWrittenName(Name) || w.Disc == 0 || w.Disc > TakeDiscsMax ||
      w.Length > PartMax || w.Lost > w.Length)
    return;
  strcpy(w.Name, Name);
  NoteWritten(&w);
}

// One line of the state file, its check removed.
static void ReadRecord(char* Line) {
  char Kind = Line[0];
  char Word[3 * TakeNameMax + 1], Name[TakeNameMax];
  unsigned int f = NoSeg;
  if (Kind == 'W') return ReadWritten(Line);
  if (Kind != 'D') {
    // Only a take file's name counts: a record can never name a file
    // elsewhere.
    if (sscanf(Line + 1, " %143s", Word) != 1 || !UnescapeName(Word, Name) || !IsTakeName(Name)) return;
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
      static char Image[3 * ImageNameMax + 1];
      const int n = sscanf(Line + 1, " %u %llx %llu %1536s", &Disc, &Id, &Size, Image);
      if (n >= 3 && Disc > 0 && Disc <= TakeDiscsMax) {
        Discs[Disc].DiscId = Id;
        Discs[Disc].Size = Size;
        Discs[Disc].Known = 1;
        if (n < 4 || !UnescapeTo(Image, Discs[Disc].Image, ImageNameMax)) Discs[Disc].Image[0] = 0;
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
          strlen(Flags) != 3 || strchr("CIF", Flags[0]) == NULL || strchr("SMX-", Flags[1]) == NULL ||
          g.Disc > TakeDiscsMax || Off != GroupBytes || g.Length > PartMax) {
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
      Segs[s].CutByEnd = Flags[1] == EndCut;
      Segs[s].End = Flags[1];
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

void LoadState(void) {
  FILE* In = TakeOpenIn(StatePath);
  if (In == NULL) return;
  static char Line[3 * ImageNameMax + 128];
  if (fgets(Line, sizeof Line, In) == NULL ||
      (strcmp(Line, StateFirstLine "\n") != 0 && strcmp(Line, StateFirstLine1 "\n") != 0)) {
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

void StateFileReset(void) {
  GroupFile = GroupHead = GroupLast = NoSeg;
  PendingLen = 0;
  Journal = NULL;
  JournalValid = 0;
}
