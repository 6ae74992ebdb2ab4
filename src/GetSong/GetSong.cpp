// SPDX-License-Identifier: GPL-3.0-or-later
// The song list at the start of the image: one folder per song, holding the
// song's record (SONG.VRx) and a text file named after the song.
#include <stdio.h>
#include <string.h>

#include "Damage.h"
#include "ImageRead.h"
#include "OutFiles.h"
#include "RescueMap.h"
#include "Replace.h"
#include "RunStatus.h"
#include "SongOwner.h"
#include "TakeState.h"
#include "include.h"
#ifdef _WIN32
#include "WinNames.h"
#endif

// Song names become file names: these characters would not survive that.
// Windows refuses a double quote and the control bytes in a file name as
// well; there a name holding one would stop the whole carve.
#ifdef _WIN32
static const char NameUnsafe[] = "/\\*.?<>|,:;\"" ControlBytes;
#else
static const char NameUnsafe[] = "/\\*.?<>|,:;";
#endif

// A song number byte names 256 songs at most: no list is longer.
#define MaxListRecords 256u
// How many grid positions past the start the walk looks for the first header.
#define HeaderLookAhead 64u

// Where a list walked past unreadable records must stop: before the
// song-number byte of the first event-list or take header on the grid.
static ImagePos ListLimit(FILE* fin, const VsModel* m) {
  ImagePos Limit = m->ListStart + (ImagePos)MaxListRecords * m->RecordSize;
  for (unsigned int k = 0; k < HeaderLookAhead; k++) {
    const ImagePos G = m->ScanStart + (ImagePos)k * ScanStep;
    unsigned char Head[48];
    if (G - m->SongByteBack >= Limit || ReadAt(fin, G, Head, 48) < 48) break;
    if (IsEventListHeader(Head, m) || IsTakeHeader(Head, m)) return G - m->SongByteBack;
  }
  return Limit;
}

// Whether the map marks the byte at Pos lost.
static int Lost(ImagePos Pos) { return MapLoaded() && LostBytes(Pos, Pos + 1) != 0; }

// After unreadable records, whether the 12 name bytes at Pos look like a
// name as the recorder writes one: printable, padded with spaces (a lost
// byte is zero-filled and proves nothing).
static int NameLooksWritten(const unsigned char* Name, ImagePos Pos) {
  for (unsigned int i = 0; i < 12; i++)
    if ((Name[i] < 0x20 || Name[i] > 0x7E) && !Lost(Pos + i)) return 0;
  return 1;
}

// One warning for a run of records whose number or first name byte is lost.
static void SayRecordsLost(ImagePos From, unsigned int Count) {
  if (Count == 1)
    printf("WARNING: the song record at byte 0x%09llx was not rescued: its song number or name is lost, so it "
           "makes no song folder\n",
           From);
  else if (Count > 1)
    printf("WARNING: the %u song records from byte 0x%09llx on were not rescued: their song numbers or names are "
           "lost, so they make no song folders\n",
           Count, From);
}

void MakeSongFiles(FILE* fin, char* OutFilePath, unsigned char VSType) {
  unsigned char Record[SongRecordCap];
  char SongName[13];
  char NameSt[PathBufLen];
  unsigned int SongNum;
  FILE* fout;

  const VsModel* m = ModelOf(VSType);
  if (m == NULL) return;
  const unsigned int FileLen = m->RecordSize, NumAt = m->RecordNumAt, NameAt = m->RecordNameAt;
  const char* Extension = m->Extension;

  // Records the map marks lost in their number or first name byte are no
  // songs; the list goes on past them, but no further than the first header.
  int PastLost = 0;
  ImagePos Limit = 0, LostFrom = 0;
  unsigned int LostCount = 0;
  ForgetSongFolders();
  for (ImagePos Pos = m->ListStart;; Pos += FileLen) {
    if (PastLost && Pos + FileLen > Limit) break;
    // An image that ends inside the list ends the list: a part record is
    // not a song.
    if (ReadAt(fin, Pos, Record, FileLen) < FileLen) {
      SayRecordsLost(LostFrom, LostCount);
      NoteRunStatus(RunIncomplete);
      return;
    }
    if (Lost(Pos + NumAt) || Lost(Pos + NameAt)) {
      if (!PastLost) Limit = ListLimit(fin, m);
      PastLost = 1;
      if (LostCount++ == 0) LostFrom = Pos;
      continue;
    }
    SayRecordsLost(LostFrom, LostCount);
    LostCount = 0;
    SongNum = (unsigned int)(int)(signed char)Record[NumAt];
    memcpy(SongName, Record + NameAt, 12);
    if (SongName[0] == 0) return;
    if (PastLost && !NameLooksWritten(Record + NameAt, Pos + NameAt)) return;

    ComposePath(NameSt, "%sSONG%d", OutFilePath, (int)SongNum);
    MakeFolder(NameSt, "Unable to create song subdirectory named %s.. already exists?\n");

    ComposePath(NameSt, "%sSONG%d/SONG%s", OutFilePath, (int)SongNum, Extension);
    if (SkipRefusedFolder(NameSt)) continue;
    if (RefuseSongFolder(OutFilePath, NameSt, (int)SongNum, Record, NameAt, MapLostBytes(Pos + NameAt, 12) != 0))
      continue;
    CopyRecord There;
    if (!CopyMayReplace(NameSt, strlen(OutFilePath), MapLostBytes(Pos, FileLen), 0, StateCopyRecord(NameSt, &There))) {
      printf("SONG.VRx file %s not written: this image's copy is damaged and does not replace the record there\n",
             NameSt);
      continue;
    }
    // A record that cannot be written costs only itself: the name file,
    // event list and takes still follow.
    int Carved = 1;  // the record is in the song folder once this run is done
    if (HoldsExactly(NameSt, "SONG output file", Record, FileLen)) {
      printf("Writing SONG.VRx file %s\n", NameSt);
      CheckCarvedFile("song record", NameSt, Pos, FileLen);
      StateNoteFile(fin, NameSt, Pos, FileLen);
    } else if ((fout = TryCreateOut(NameSt, "wb", "SONG output file")) != NULL) {
      printf("Writing SONG.VRx file %s\n", NameSt);
      WriteOut(fout, Record, FileLen, NameSt);
      CloseOut(fout, NameSt);
      CheckCarvedFile("song record", NameSt, Pos, FileLen);
      StateNoteFile(fin, NameSt, Pos, FileLen);
    } else {
      Carved = 0;
    }

    // Trailing blanks off (position 0 always stays), then make it a file name.
    unsigned int i = 11;
    while (i != 0 && SongName[i] == ' ') i--;
    SongName[i + 1] = 0;
    for (i = 0; SongName[i] != 0; i++)
      if (strchr(NameUnsafe, SongName[i]) != NULL) SongName[i] = '_';

#ifdef _WIN32
    // The same file name on every system's code page; never a device's.
    char FileName[WinNameLen];
    WinFileName(SongName, FileName);
#else
    const char* FileName = SongName;
#endif
    if (OutFilePath[0] != 0)
      ComposePath(NameSt, "%s/SONG%d/%s.txt", OutFilePath, (int)SongNum, FileName);
    else
      ComposePath(NameSt, "SONG%d/%s.txt", (int)SongNum, FileName);
    char Line[80];
    const int LineLen = snprintf(Line, sizeof Line, "This directory has files for a song named %s", SongName);
    if (HoldsExactly(NameSt, "NAME file", Line, (size_t)LineLen)) {
      printf("Writing NAME file %s\n", NameSt);
    } else if ((fout = TryCreateOut(NameSt, "w", "NAME file")) != NULL) {
      printf("Writing NAME file %s\n", NameSt);
      WriteOut(fout, Line, (size_t)LineLen, NameSt);
      CloseOut(fout, NameSt);
    }
    if (Carved) Tally.Songs++;
  }
  SayRecordsLost(LostFrom, LostCount);
}
