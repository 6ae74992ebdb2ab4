// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a part: compared, copied and measured, in the take file and
// in the image.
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

void FullName(char* Out, const char* Name) { ComposePath(Out, "%s%s", OutDir, Name); }

// Exact 2: every sector of the file equals the image's or holds only
// zeros (the image holds all the file does).
// Compares Len bytes of the file NameSt from FileAt with the image from
// ImageAt: every byte (Exact), or sector by sector (SectorsAgree).
int FileAgrees(const char* NameSt, unsigned long long FileAt, FILE* fin, ImagePos ImageAt,
                      unsigned long long Len, int Exact) {
  FILE* In = TakeOpenIn(NameSt);
  if (In == NULL) return 0;
  int Agree = SeekTo(In, FileAt) == 0;
  for (unsigned long long Done = 0; Agree && Done < Len;) {
    unsigned int n = Len - Done < ImageBlock ? (unsigned int)(Len - Done) : ImageBlock;
    Agree = fread(BufA, 1, n, In) == n && ReadAt(fin, ImageAt + Done, BufB, n) == n &&
            (Exact == 1   ? memcmp(BufA, BufB, n) == 0
             : Exact == 2 ? SectorsCovered(BufA, BufB, n)
                          : SectorsAgree(BufA, BufB, n));
    Done += n;
  }
  fclose(In);
  return Agree;
}

// Appends Len bytes of the file From, from FromAt, to the open file fout.
unsigned long long CopyFileBytes(const char* From, unsigned long long FromAt, unsigned long long Len,
                                        FILE* fout, const char* OutName, TakeHash* h) {
  FILE* In = TakeOpenIn(From);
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
#ifdef DISCSIFT_BENCH_NO_PART_MEASURE
  // A benchmark's build: the carve without the hash and zero count of parts.
  Recording = 0;
#endif
  if (!Recording) return;
  if (Lazy)
    CurHash.Total += Len;
  else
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
void MeasureImage(FILE* fin, ImagePos From, ImagePos To, TakePartInfo* N) {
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
