// SPDX-License-Identifier: GPL-3.0-or-later
// A song's folder for an event list or take whose song the song list lacks:
// one bad byte in a record, or a record in an unreadable sector, must not
// cost the song's other files.
#include <stdio.h>
#include <string.h>

#include "Console.h"
#include "OutFiles.h"
#include "OwnFiles.h"
#include "RunStatus.h"
#include "include.h"

int MakeOrphanFolder(const char* OutFilePath, int SongNum, const char* Before) {
  char Folder[PathBufLen];
  ComposePath(Folder, "%sSONG%d", OutFilePath, SongNum);
  // A folder there already was made by the song list, or by an earlier run
  // (disc 2 of a set may lack a song that disc 1 listed). Anything else but
  // nothing at all is left to the file's own creation, which reports it.
  if (OwnKindOf(Folder, strlen(OutFilePath)) != OwnMissing) return 0;
  ShowProgress();
  printf("%s", Before);
  if (MakeFolder(Folder, "Unable to create song subdirectory named %s.. already exists?\n") != 0) return 1;
  printf("WARNING: the backup's song list has no record for song %d, so %s holds no song record and no name file\n",
         SongNum, Folder);
  Tally.SongsWithoutRecord++;
  NoteRunStatus(RunIncomplete);
  return 1;
}
