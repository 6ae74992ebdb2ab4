// SPDX-License-Identifier: GPL-3.0-or-later
// Nero images (.nrg): the track data first, then a chunk list that a footer
// at the very end points to ("NERO" and a 32-bit offset, or "NER5" and a
// 64-bit one). A disc-at-once session describes its tracks in a DAOI/DAOX
// chunk (pregap, start and end offsets), a track-at-once one in ETNF/ETN2
// (offset and length); both give the sector size by a mode code.
#include <stdio.h>
#include <string.h>

#include "CdSector.h"
#include "ImageFormats.h"
#include "ImageRead.h"

static ImagePos Be(const unsigned char* p, unsigned int Bytes) {
  ImagePos v = 0;
  for (unsigned int i = 0; i < Bytes; i++) v = v << 8 | p[i];
  return v;
}

// The sector size and layout of a Nero mode code; 0 for an audio track,
// -1 for a code not known.
static int NeroMode(unsigned int Mode, unsigned int* Size, int* Layout) {
  switch (Mode) {
    case 0x00:  // Mode 1
    case 0x02:  // Mode 2 Form 1
      *Size = 2048, *Layout = Cooked2048;
      return 1;
    case 0x03:  // Mode 2, without sync and header
      *Size = 2336, *Layout = Mode2Bare;
      return 1;
    case 0x05:  // Mode 1, raw
    case 0x06:  // Mode 2, raw
      *Size = 2352, *Layout = RawSync;
      return 1;
    case 0x0F:  // the same with subchannel
    case 0x11:
      *Size = 2448, *Layout = RawSync;
      return 1;
    case 0x07:  // audio
    case 0x10:
      return 0;
  }
  return -1;
}

// The chunk list is read whole; Nero's lists are a few kilobytes.
#define MaxChunks (1u << 20)
static unsigned char Chunks[MaxChunks];

static int Fail(char* Why, size_t WhyLen, const char* Text) {
  snprintf(Why, WhyLen, "it ends in a Nero footer, but %s", Text);
  return -1;
}

// The first data track of one DAOI/DAOX or ETNF/ETN2 chunk: 1 found, 0 none.
static int TrackOf(const unsigned char* Id, const unsigned char* c, ImagePos Len, ImagePos FileLen,
                   DataTrack* t, char* Why, size_t WhyLen) {
  const int Wide = Id[3] == 'X' || Id[3] == '2';  // 64-bit offsets
  const int Dao = Id[0] == 'D';
  const unsigned int Head = Dao ? 22 : 0, Entry = Dao ? (Wide ? 42 : 30) : (Wide ? 32 : 20);
  for (ImagePos At = Head; At + Entry <= Len; At += Entry) {
    const unsigned char* e = c + At;
    const unsigned int W = Wide ? 8 : 4;
    unsigned int Size, CodeSize;
    int Layout;
    ImagePos From, To;
    int Mode;
    if (Dao) {
      Size = (unsigned int)Be(e + 12, 2);
      Mode = NeroMode(e[14], &CodeSize, &Layout);
      From = Be(e + 18 + W, W);  // index 1: after the pregap
      To = Be(e + 18 + 2 * W, W);
    } else {
      From = Be(e, W);
      To = From + Be(e + W, W);
      Mode = NeroMode((unsigned int)Be(e + 2 * W, 4), &CodeSize, &Layout);
      Size = CodeSize;
    }
    if (Mode == 0) continue;
    if (Mode < 0) return Fail(Why, WhyLen, "its first data track has a mode this program does not know");
    if (Size != CodeSize) return Fail(Why, WhyLen, "its first data track's sector size does not fit its mode");
    if (From > To || To > FileLen) return Fail(Why, WhyLen, "its first data track lies outside the file");
    t->Origin = From;
    t->Sectors = (To - From) / Size;
    t->Tail = (unsigned int)((To - From) % Size);
    t->SectorSize = Size;
    t->Layout = Layout;
    t->Kind = Dao ? "Nero disc-at-once" : "Nero track-at-once";
    return 1;
  }
  return 0;
}

int FindNeroTrack(FILE* f, ImagePos FileLen, DataTrack* t, char* Why, size_t WhyLen) {
  unsigned char Foot[12];
  unsigned int Got;
  if (FileLen < 12 || !ProbeFileAt(f, FileLen - 12, Foot, 12, &Got) || Got != 12) return 0;
  ImagePos List;
  ImagePos FootLen;
  if (memcmp(Foot, "NER5", 4) == 0) {
    List = Be(Foot + 4, 8);
    FootLen = 12;
  } else if (memcmp(Foot + 4, "NERO", 4) == 0) {
    List = Be(Foot + 8, 4);
    FootLen = 8;
  } else {
    return 0;
  }
  if (List >= FileLen - FootLen) return Fail(Why, WhyLen, "its chunk list lies outside the file");
  const ImagePos Len = FileLen - FootLen - List;
  if (Len > MaxChunks) return Fail(Why, WhyLen, "its chunk list is larger than 1 MiB");
  if (ReadFileAt(f, List, Chunks, (unsigned int)Len) != Len) return Fail(Why, WhyLen, "its chunk list cannot be read");
  int Tracks = 0;
  for (ImagePos At = 0; At + 8 <= Len;) {
    const unsigned char* Id = Chunks + At;
    const ImagePos Size = Be(Id + 4, 4);
    if (memcmp(Id, "END!", 4) == 0) break;
    if (Size > Len - At - 8) return Fail(Why, WhyLen, "a chunk of its list runs past its end");
    if (memcmp(Id, "DAOI", 4) == 0 || memcmp(Id, "DAOX", 4) == 0 || memcmp(Id, "ETNF", 4) == 0 ||
        memcmp(Id, "ETN2", 4) == 0) {
      Tracks = 1;
      const int r = TrackOf(Id, Id + 8, Size, FileLen, t, Why, WhyLen);
      if (r != 0) return r;
    }
    At += 8 + Size;
  }
  return Fail(Why, WhyLen, Tracks ? "it holds no data track" : "its chunk list describes no track");
}
