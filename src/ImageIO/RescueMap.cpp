// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue map in memory and in GNU ddrescue's mapfile format.
#include "RescueMap.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "OwnFiles.h"
#include "OwnPath.h"
#include "RunStatus.h"

// Ranges are kept sorted by Pos and never overlap; Count entries are in use. Loaded is set by
// MapSet or by a read that succeeds, and cleared only by MapClear.
static MapRange Ranges[MapMaxRanges];
static unsigned int Count;
static int Loaded;

void MapClear(void) {
  Count = 0;
  Loaded = 0;
}

unsigned int MapCount(void) { return Count; }

const MapRange* MapAt(unsigned int i) { return i < Count ? &Ranges[i] : NULL; }

int MapLoaded(void) { return Loaded; }

static unsigned long long EndOf(const MapRange& r) { return r.Pos + r.Size; }

// Index of the first range that ends after Pos (Count when none).
static unsigned int FirstEndingAfter(unsigned long long Pos) {
  // A binary search that works only because sorted, non-overlapping ranges also have rising ends.
  // With [0,100) and [100,300), Pos 100 gives index 1, since the first range's end 100 is not
  // after 100.
  unsigned int Lo = 0, Hi = Count;
  while (Lo < Hi) {
    unsigned int Mid = Lo + (Hi - Lo) / 2;
    if (EndOf(Ranges[Mid]) <= Pos)
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  return Lo;
}

// Joins range i with its neighbours where they touch and share a status.
static void JoinAround(unsigned int i) {
  // The right neighbour is joined first, so that i still names the grown range when the left one
  // is joined into it.
  if (i + 1 < Count && Ranges[i + 1].Status == Ranges[i].Status && EndOf(Ranges[i]) == Ranges[i + 1].Pos) {
    Ranges[i].Size += Ranges[i + 1].Size;
    memmove(&Ranges[i + 1], &Ranges[i + 2], (Count - i - 2) * sizeof(MapRange));
    Count--;
  }
  if (i > 0 && Ranges[i - 1].Status == Ranges[i].Status && EndOf(Ranges[i - 1]) == Ranges[i].Pos) {
    Ranges[i - 1].Size += Ranges[i].Size;
    memmove(&Ranges[i], &Ranges[i + 1], (Count - i - 1) * sizeof(MapRange));
    Count--;
  }
}

// A zero Size still marks the map loaded but changes no range.
int MapSet(unsigned long long Pos, unsigned long long Size, char Status) {
  Loaded = 1;
  if (Size == 0) return 1;
  const unsigned long long End = Pos + Size;
  unsigned int First = FirstEndingAfter(Pos);
  unsigned int Last = First;  // one past the last range that overlaps [Pos, End)
  while (Last < Count && Ranges[Last].Pos < End) Last++;

  // What survives of the overlapped ranges on either side.
  MapRange Before = {0, 0, 0}, After = {0, 0, 0};
  // Before keeps the part of the first overlapped range that lies before Pos, and After the part
  // of the last one that lies past End. With one range [0,100) '?', MapSet(40,20,'+') gives [0,40)
  // '?', [40,60) '+', [60,100) '?', and Count goes from 1 to 3.
  if (First < Last && Ranges[First].Pos < Pos) Before = {Ranges[First].Pos, Pos - Ranges[First].Pos, Ranges[First].Status};
  if (First < Last && EndOf(Ranges[Last - 1]) > End)
    After = {End, EndOf(Ranges[Last - 1]) - End, Ranges[Last - 1].Status};

  const unsigned int Pieces = 1 + (Before.Size != 0) + (After.Size != 0);
  const unsigned int NewCount = Count - (Last - First) + Pieces;
  // This is checked before anything moves, so a refused call leaves the map as it was.
  if (NewCount > MapMaxRanges) return 0;
  // Moves the ranges after the overlap so that exactly Pieces slots are left free at First.
  memmove(&Ranges[First + Pieces], &Ranges[Last], (Count - Last) * sizeof(MapRange));
  Count = NewCount;
  unsigned int i = First;
  if (Before.Size != 0) Ranges[i++] = Before;
  const unsigned int Mid = i;
  Ranges[i++] = {Pos, Size, Status};
  if (After.Size != 0) Ranges[i++] = After;
  // Only the new piece can touch a neighbour of its own status: Before and After are kept apart by
  // it.
  JoinAround(Mid);
  return 1;
}

// Sums the '+' bytes clipped to [From, To) and subtracts them, so stretches the map does not cover
// count as lost. With From 0, To 100 and one '+' range [20,50), 30 bytes are rescued and 70 lost.
unsigned long long LostBytes(unsigned long long From, unsigned long long To) {
  if (!Loaded || To <= From) return 0;
  unsigned long long Rescued = 0;
  for (unsigned int i = FirstEndingAfter(From); i < Count && Ranges[i].Pos < To; i++) {
    if (Ranges[i].Status != '+') continue;
    const unsigned long long A = Ranges[i].Pos > From ? Ranges[i].Pos : From;
    const unsigned long long B = EndOf(Ranges[i]) < To ? EndOf(Ranges[i]) : To;
    Rescued += B - A;
  }
  return (To - From) - Rescued;
}

// Walks forward from From. A gap before a range comes back as '?', and a range that is not '+'
// comes back starting at Pos. A stretch past the last range is not reported.
int NextLost(unsigned long long From, MapRange* Lost) {
  if (!Loaded) return 0;
  unsigned long long Pos = From;
  for (unsigned int i = FirstEndingAfter(From); i < Count; i++) {
    if (Ranges[i].Pos > Pos) {  // a stretch the map does not cover
      *Lost = {Pos, Ranges[i].Pos - Pos, '?'};
      return 1;
    }
    if (Ranges[i].Status != '+') {
      *Lost = {Pos, EndOf(Ranges[i]) - Pos, Ranges[i].Status};
      return 1;
    }
    Pos = EndOf(Ranges[i]);
  }
  return 0;
}

static int IsBlockStatus(char c) { return c == '?' || c == '*' || c == '/' || c == '-' || c == '+'; }

// A number as ddrescue writes it: hexadecimal with 0x, else decimal (a
// leading 0 means octal, as ddrescue reads it).
static int ParseNumber(const char* Text, unsigned long long* Val) {
  char* End;
  errno = 0;
  // strtoull would accept a sign and negate the value, so signs are refused first. errno is
  // cleared so that ERANGE can be seen.
  if (Text[0] == '-' || Text[0] == '+') return 0;
  *Val = strtoull(Text, &End, 0);
  return End != Text && *End == 0 && errno == 0;
}

int ReadRescueMap(const char* Path, unsigned long long End) {
  // The map is cleared first, so every failed read leaves it empty and not loaded.
  MapClear();
  if (End > MapAnyEnd) End = MapAnyEnd;
  // The root is the folder of Path, so only the map's own name is checked against links.
  FILE* f = OwnOpen(Path, FolderLenOf(Path), "r");
  if (f == NULL) return 0;
  char Line[256];
  int SawStatusLine = 0, Bad = 0;
  unsigned long long Pos, Size, LastEnd = 0;
  while (!Bad && fgets(Line, sizeof Line, f) != NULL) {
    // With no newline before the end of the file, the line was longer than the buffer.
    if (strchr(Line, '\n') == NULL && !feof(f)) {  // a line longer than any map line
      Bad = 1;
      break;
    }
    char* Hash = strchr(Line, '#');
    if (Hash != NULL) *Hash = 0;
    char A[64], B[64], C[64], D[64];
    int n = sscanf(Line, "%63s %63s %63s %63s", A, B, C, D);
    if (n <= 0) continue;
    // The first line that is not a comment is the status line: a position and a one-character
    // status, with the pass optional.
    if (!SawStatusLine) {
      // current_pos current_status [current_pass]
      SawStatusLine = 1;
      if (n < 2 || !ParseNumber(A, &Pos) || strlen(B) != 1) Bad = 1;
      continue;
    }
    // Blocks must be nonzero, in order, not overlapping, and must end within End. Pos is checked
    // against End first, so End - Pos cannot wrap.
    if (n != 3 || !ParseNumber(A, &Pos) || !ParseNumber(B, &Size) || strlen(C) != 1 ||
        !IsBlockStatus(C[0]) || Size == 0 || Pos < LastEnd || Pos > End || Size > End - Pos) {
      Bad = 1;
      break;
    }
    if (!MapSet(Pos, Size, C[0])) Bad = 1;
    LastEnd = Pos + Size;
  }
  if (ferror(f)) Bad = 1;
  fclose(f);
  if (Bad || !SawStatusLine) {
    MapClear();
    return 0;
  }
  // A file with a status line and no blocks still loads, as an empty map.
  Loaded = 1;
  return 1;
}

int WriteRescueMap(const char* Path, unsigned long long CurrentPos, char CurrentStatus) {
  // Written beside the map and renamed over it, so that a run cut short
  // leaves the old map or the new one, never half of one.
  char Temp[1100];
  // A path too long for Temp fails with no message.
  if (snprintf(Temp, sizeof Temp, "%s.new", Path) >= (int)sizeof Temp) return 0;
  const size_t RootLen = FolderLenOf(Path);
  FILE* f = OwnOpen(Temp, RootLen, "w");
  if (f == NULL) {
    SayReason("create", Temp, errno);
    return 0;
  }
  fprintf(f, "# Mapfile. Created by Discsift version %s\n", DISCSIFT_VERSION);
  fprintf(f, "# current_pos  current_status  current_pass\n");
  // The current pass is always written as 1.
  fprintf(f, "0x%08llX     %c               1\n", CurrentPos, CurrentStatus);
  fprintf(f, "#      pos        size  status\n");
  for (unsigned int i = 0; i < Count; i++)
    fprintf(f, "0x%08llX  0x%08llX  %c\n", Ranges[i].Pos, Ranges[i].Size, Ranges[i].Status);
  int Failed = fflush(f) != 0 || ferror(f);
  // errno is saved before fclose can change it.
  const int Err = errno;
  if (fclose(f) != 0) Failed = 1;
  if (Failed) {
    SayReason("write", Temp, Err);
    // The temporary file is removed, so no half-written map is left beside the old one.
    OwnRemove(Temp, RootLen);
    return 0;
  }
  // OwnRename replaces Path only when it is a regular file.
  if (OwnRename(Temp, Path, RootLen) != 0) {
    SayReason("write", Path, errno);
    OwnRemove(Temp, RootLen);
    return 0;
  }
  return 1;
}
