// SPDX-License-Identifier: GPL-3.0-or-later
// The image view: a container's data track read as 2048-byte user sectors,
// which sectors of it are lost or fail their EDC, and its map.
#include "ImageFormats.h"

#include <stdio.h>
#include <string.h>

#include "CdSector.h"
#include "ImageRead.h"
#include "Models.h"
#include "OutFiles.h"
#include "RescueMap.h"
#include "RunStatus.h"

// The most user sectors a view may have: 4 GiB of user data, the most an
// image may hold.
#define MaxViewSectors (1u << 21)
// What became of each sector of the view: a SectorCheck value, and MapLost
// for one the map marks.
#define MapLost 0x80
static unsigned char SectorState[MaxViewSectors];

static FILE* ViewFile;    // the stream the extractors read (the image or the cue sheet)
static FILE* DataFile;    // the file holding the track
static FILE* OwnData;     // DataFile when the cue sheet named it: closed at the end
static DataTrack Track;
static ImagePos ViewSize;
static char DataName[PathBufLen];

// Raw sectors are read this many at a time (about 1 MiB).
#define ChunkSectors 428u
static unsigned char RawBuf[ChunkSectors * 2448u];

int ImageViewOf(FILE* fin) { return fin != NULL && fin == ViewFile; }
ImagePos ImageViewSize(void) { return ViewSize; }
const char* ImageMapBase(const char* Name) { return ViewFile != NULL ? DataName : Name; }

static unsigned int UserOffset(int Layout) { return Layout == RawSync ? 16 : Layout == Mode2Bare ? 8 : 0; }

unsigned int ReadImageView(ImagePos Pos, void* Buf, unsigned int Len) {
  if (Pos >= ViewSize) return 0;
  if (Len > ViewSize - Pos) Len = (unsigned int)(ViewSize - Pos);
  if (Track.Layout == Cooked2048) return ReadFileAt(DataFile, Track.Origin + Pos, Buf, Len);
  unsigned char* Out = (unsigned char*)Buf;
  const unsigned int Size = Track.SectorSize;
  unsigned int Done = 0;
  while (Done < Len) {
    const ImagePos At = Pos + Done, First = At / 2048;
    unsigned int Off = (unsigned int)(At % 2048);
    ImagePos Count = (Off + (ImagePos)(Len - Done) + 2047) / 2048;
    if (Count > ChunkSectors) Count = ChunkSectors;
    const unsigned int Got = ReadFileAt(DataFile, Track.Origin + First * Size, RawBuf, (unsigned int)(Count * Size));
    for (ImagePos i = 0; i < Count && Done < Len; i++, Off = 0) {
      const unsigned char* Raw = RawBuf + i * Size;
      unsigned int n = 2048 - Off < Len - Done ? 2048 - Off : Len - Done;
      const unsigned char State = SectorState[First + i];
      // Mode 2 Form 1 data lies behind the subheader.
      const unsigned int Data = UserOffset(Track.Layout) + (Track.Layout == RawSync && Raw[15] == 2 ? 8 : 0);
      if ((State & 0x7F) == SectorLost || i * Size + Data + Off + n > Got)
        memset(Out + Done, 0, n);
      else
        memcpy(Out + Done, Raw + Data + Off, n);
      Done += n;
    }
    if (Got < Count * Size) break;
  }
  return Done;
}

// Sector numbers are printed as the view's, 2048 bytes each, like the
// damage report's.
static void SayBadSectors(const char* Name, unsigned int Count, ImagePos First, const char* What) {
  printf("WARNING: the image %s holds %u %s %s (the first: sector %llu)\n", Name, Count,
         Count == 1 ? "sector" : "sectors", What, First);
  NoteRunStatus(RunIncomplete);
}

// Checks every sector of the track: sync, header and address, mode, EDC.
static void CheckSectors(const char* Name) {
  const unsigned int Size = Track.SectorSize;
  const ImagePos All = Track.Sectors + (Track.Tail != 0);
  long Base = NoCdAddress;  // the address of the track's sector 0, from the first header that holds one
  unsigned int Lost = 0, Bad = 0;
  ImagePos FirstLost = 0, FirstBad = 0;
  ViewSize = Track.Sectors * 2048;
  for (ImagePos k = 0; k < All; k += ChunkSectors) {
    const ImagePos Count = All - k < ChunkSectors ? All - k : ChunkSectors;
    const unsigned int Got = ReadFileAt(DataFile, Track.Origin + k * Size, RawBuf, (unsigned int)(Count * Size));
    if (Got < Count * Size) memset(RawBuf + Got, 0, Count * Size - Got);
    for (ImagePos i = 0; i < Count; i++) {
      unsigned int Data;
      long Lba;
      int State = CheckCdSector(RawBuf + i * Size, Track.Layout, &Data, &Lba);
      const ImagePos s = k + i;
      if (Track.Layout == RawSync && State != SectorLost) {
        if (Base == NoCdAddress && Lba != NoCdAddress) Base = Lba - (long)s;
        if (Lba == NoCdAddress || Lba != Base + (long)s) State = SectorLost;
      }
      if (s == Track.Sectors) {
        // The sector the end of the file cuts short: its EDC cannot be checked.
        // One that holds no user data at all loses none.
        const unsigned int Have = Track.Tail > Data ? Track.Tail - Data : 0;
        if (State == SectorBadEdc || Have == 0) State = SectorGood;
        ViewSize += Have < 2048 ? Have : 2048;
      }
      SectorState[s] = (unsigned char)State;
      if (State == SectorLost && Lost++ == 0) FirstLost = s;
      if (State == SectorBadEdc && Bad++ == 0) FirstBad = s;
    }
  }
  if (Lost != 0)
    SayBadSectors(Name, Lost, FirstLost,
                  "without Mode 1 or Mode 2 Form 1 data or with a broken header, zero-filled");
  if (Bad != 0)
    SayBadSectors(Name, Bad, FirstBad, "whose EDC does not match, carved as read");
}

// Whether the first non-zero byte of Head (if it holds one) starts a
// model's signature: then the image is a plain one.
static int StartsPlain(const unsigned char* Head, unsigned int Len) {
  unsigned int i = 0;
  while (i < Len && Head[i] == 0) i++;
  if (i == Len) return 1;
  for (unsigned int m = 0; m < ModelCount; m++)
    if (Len - i >= 6 && memcmp(Head + i, Models[m].Signature, 6) == 0) return 1;
  return 0;
}

static int Refuse(const char* Name, const char* Why) {
  printf("The image %s cannot be read: %s\n", Name, Why);
  NoteRunStatus(RunNothingCarved);
  return 0;
}

int OpenImageFormat(FILE* fin, const char* Name) {
  CloseImageFormat();
  const ImagePos FileLen = EndPos(fin);
  char Why[PathBufLen + 200] = "";
  DataTrack t;
  memset(&t, 0, sizeof t);
  FILE* Data = fin;
  snprintf(DataName, sizeof DataName, "%s", Name);

  int Found = FindNeroTrack(fin, FileLen, &t, Why, sizeof Why);
  if (Found < 0) return Refuse(Name, Why);
  if (!Found) {
    static unsigned char Head[1 << 16];
    unsigned int HeadLen;
    // An image whose first bytes cannot be read is a damaged plain one.
    if (!ProbeFileAt(fin, 0, Head, sizeof Head, &HeadLen) || StartsPlain(Head, HeadLen)) return 1;
    Found = FindRawTrack(Head, HeadLen, FileLen, &t);
    if (!Found) {
      Found = FindCueTrack(fin, Name, Head, HeadLen, &t, DataName, sizeof DataName, &Data, Why, sizeof Why);
      if (Found < 0) return Refuse(Name, Why);
      if (!Found) return 1;  // plain: the signature test says what it is
      OwnData = Data;
    }
  }
  ViewFile = fin;
  DataFile = Data;
  Track = t;
  if (Track.Sectors + (Track.Tail != 0) > MaxViewSectors) {
    // Too large to be carved: the size alone is what the image's check refuses.
    ViewSize = Track.Sectors * 2048 + Track.Tail;
  } else {
    memset(SectorState, 0, Track.Sectors < MaxViewSectors ? (size_t)Track.Sectors + 1 : MaxViewSectors);
    printf("The image %s is a %s image: its data track has %llu sectors of %u bytes from byte %llu of %s\n", Name,
           Track.Kind, Track.Sectors + (Track.Tail != 0), Track.SectorSize, Track.Origin, DataName);
    if (Track.Layout == Cooked2048)
      ViewSize = Track.Sectors * 2048 + (Track.Tail < 2048 ? Track.Tail : 2048);
    else
      CheckSectors(Name);
  }
  NameImage(DataName);
  return 1;
}

void CloseImageFormat(void) {
  if (OwnData != NULL) fclose(OwnData);
  OwnData = DataFile = ViewFile = NULL;
  ViewSize = 0;
}

// Marks the view's sectors whose raw bytes [A, B) of the data file hold.
static void MarkRawLost(ImagePos A, ImagePos B, ImagePos All) {
  if (B <= Track.Origin || A >= B) return;
  const ImagePos From = (A > Track.Origin ? A - Track.Origin : 0) / Track.SectorSize;
  ImagePos To = (B - Track.Origin - 1) / Track.SectorSize + 1;
  if (To > All) To = All;
  for (ImagePos s = From; s < To; s++) SectorState[s] |= MapLost;
}

int ImageViewMap(int HaveMap) {
  if (ViewFile == NULL) return HaveMap;
  const ImagePos All = (ViewSize + 2047) / 2048;
  if (HaveMap) {
    MapRange r;
    for (ImagePos Pos = 0; NextLost(Pos, &r); Pos = r.Pos + r.Size) MarkRawLost(r.Pos, r.Pos + r.Size, All);
    // Bytes the map does not cover count as lost.
    const unsigned int n = MapCount();
    const ImagePos End = n == 0 ? 0 : MapAt(n - 1)->Pos + MapAt(n - 1)->Size;
    MarkRawLost(End, Track.Origin + All * Track.SectorSize, All);
  }
  MapClear();
  int Any = 0;
  for (ImagePos s = 0; s < All; s++)
    if ((SectorState[s] & 0x7F) == SectorLost) SectorState[s] |= MapLost;
  if (!MapSet(0, ViewSize, '+')) return 0;
  for (ImagePos s = 0; s < All;) {
    if (!(SectorState[s] & MapLost)) {
      s++;
      continue;
    }
    ImagePos e = s;
    while (e < All && (SectorState[e] & MapLost)) e++;
    const ImagePos To = e * 2048 < ViewSize ? e * 2048 : ViewSize;
    if (To > s * 2048 && !MapSet(s * 2048, To - s * 2048, '-')) {
      MapClear();
      return 0;
    }
    Any |= To > s * 2048;
    s = e;
  }
  if (!HaveMap && !Any) MapClear();
  return HaveMap || Any;
}

ImagePos BadEdcBytes(ImagePos From, ImagePos To) {
  if (ViewFile == NULL || Track.Layout == Cooked2048) return 0;
  if (To > ViewSize) To = ViewSize;
  ImagePos Bad = 0;
  for (ImagePos s = From / 2048; s * 2048 < To; s++)
    if ((SectorState[s] & 0x7F) == SectorBadEdc) {
      const ImagePos A = s * 2048 > From ? s * 2048 : From, B = (s + 1) * 2048 < To ? (s + 1) * 2048 : To;
      Bad += B - A;
    }
  return Bad;
}
