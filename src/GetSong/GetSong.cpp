// SPDX-License-Identifier: GPL-3.0-or-later
// The song list at the start of the image: one folder per song, holding the
// song's record (SONG.VRx) and a text file named after the song.
#include <stdio.h>
#include <string.h>

#include "Damage.h"
#include "ImageRead.h"
#include "OutFiles.h"
#include "Replace.h"
#include "RunStatus.h"
#include "SongOwner.h"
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

  ForgetSongFolders();
  for (ImagePos Pos = m->ListStart;; Pos += FileLen) {
    // An image that ends inside the list ends the list: a part record is
    // not a song.
    if (ReadAt(fin, Pos, Record, FileLen) < FileLen) {
      NoteRunStatus(RunIncomplete);
      return;
    }
    SongNum = (unsigned int)(int)(signed char)Record[NumAt];
    memcpy(SongName, Record + NameAt, 12);
    if (SongName[0] == 0) return;

    ComposePath(NameSt, "%sSONG%d", OutFilePath, (int)SongNum);
    MakeFolder(NameSt, "Unable to create song subdirectory named %s.. already exists?\n");

    ComposePath(NameSt, "%sSONG%d/SONG%s", OutFilePath, (int)SongNum, Extension);
    if (SkipRefusedFolder(NameSt)) continue;
    if (RefuseSongFolder(OutFilePath, NameSt, (int)SongNum, Record, NameAt, MapLostBytes(Pos + NameAt, 12) != 0))
      continue;
    if (!CopyMayReplace(NameSt, strlen(OutFilePath), MapLostBytes(Pos, FileLen), 0)) {
      printf("SONG.VRx file %s not written: this image's copy is damaged and does not replace the record there\n",
             NameSt);
      continue;
    }
    fout = CreateOut(NameSt, "wb", "SONG output file");
    printf("Writing SONG.VRx file %s\n", NameSt);
    WriteOut(fout, Record, FileLen, NameSt);
    CloseOut(fout, NameSt);
    CheckCarvedFile("song record", NameSt, Pos, FileLen);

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
    fout = CreateOut(NameSt, "w", "NAME file");
    printf("Writing NAME file %s\n", NameSt);
    fprintf(fout, "This directory has files for a song named %s", SongName);
    CloseOut(fout, NameSt);
    Tally.Songs++;
  }
}
