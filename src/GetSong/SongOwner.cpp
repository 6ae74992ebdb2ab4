// SPDX-License-Identifier: GPL-3.0-or-later
// The song folders of another backup, found by the song list.
#include "SongOwner.h"

#include <stdio.h>
#include <string.h>

#include "OwnFiles.h"
#include "RunStatus.h"

// What this carve did with each song number's folder (by the number's byte).
enum { FolderUnseen, FolderWritten, FolderRefused };
static unsigned char FolderOf[256];

void ForgetSongFolders(void) { memset(FolderOf, FolderUnseen, sizeof FolderOf); }

// Twelve name bytes as text for a message: trailing blanks off, bytes that
// are no printable ASCII as "?".
static void NameText(const unsigned char* Name, char* Text) {
  unsigned int n = 12;
  while (n > 0 && (Name[n - 1] == ' ' || Name[n - 1] == 0)) n--;
  for (unsigned int i = 0; i < n; i++) Text[i] = Name[i] >= 0x20 && Name[i] < 0x7F ? (char)Name[i] : '?';
  Text[n] = 0;
}

int RefuseSongFolder(const char* OutFilePath, const char* RecordPath, int SongNum,
                     const unsigned char* Record, unsigned int NameAt, int NameLost) {
  unsigned char& State = FolderOf[(unsigned char)SongNum];
  if (State == FolderRefused) return 1;
  if (State == FolderWritten || NameLost) {
    State = FolderWritten;
    return 0;
  }
  State = FolderWritten;
  unsigned char There[12];
  FILE* f = OwnOpen(RecordPath, strlen(OutFilePath), "rb");
  if (f == NULL) return 0;  // none there (a folder the untrusted-file rules refuse says so itself)
  const int Held = fseek(f, (long)NameAt, SEEK_SET) == 0 && fread(There, 1, 12, f) == 12;
  fclose(f);
  // A record too short to hold a name tells nothing of whose it is.
  if (!Held || memcmp(There, Record + NameAt, 12) == 0) return 0;

  State = FolderRefused;
  char Theirs[13], Ours[13];
  NameText(There, Theirs);
  NameText(Record + NameAt, Ours);
  printf("WARNING: the folder %sSONG%d holds the song \"%s\" of another backup, not this backup's song \"%s\": "
         "nothing of this song is written there; carve this backup into an output path of its own\n",
         OutFilePath, SongNum, Theirs, Ours);
  NoteRunStatus(RunIncomplete);
  return 1;
}

int SongFolderRefused(int SongNum) { return FolderOf[(unsigned char)SongNum] == FolderRefused; }
