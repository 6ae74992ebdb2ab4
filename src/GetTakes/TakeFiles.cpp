// SPDX-License-Identifier: GPL-3.0-or-later
// The take stage's own files: the take files, the state file and its tail,
// all below the output path the user typed, never through a link or into
// anything but a regular file.
#include <errno.h>
#include <string.h>

#include "Console.h"
#include "ListMode.h"
#include "OwnFiles.h"
#include "RunStatus.h"
#include "TakeTable.h"

// Opens, sizes, cuts, removes, syncs and checks the take stage's files through the Own* calls,
// each given the length of OutDir so that a path is judged only below the output path. A failed
// create, cut or sync prints the reason, notes a write failure and ends the run, while a refused
// target or a read-only file is reported and returned as 1 for the caller to skip. In list mode
// the take file comes from ListOpen, and cut, sync and the read-only checks do nothing.
static size_t Root(void) { return strlen(OutDir); }

static void OpenFailed(const char* Path, const char* What, int Err) {
  ClearProgress();
  printf("ERROR creating %s named %s\n", What, Path);
  // These errno values are what opening through a link or into something not a regular file gives;
  // TakeRefused passes ELOOP to get this same message.
  if (Err == ELOOP || Err == ENXIO || Err == EISDIR || Err == ENOTDIR || Err == EINVAL)
    SayCannot("create", Path, "a link or not a regular file, or in a folder that is one: refused");
  else
    SayReason("create", Path, Err);
  NoteRunStatus(RunWriteFailed);
}

FILE* TakeOpenOut(const char* Path, const char* Mode, const char* What) {
  // A file opened for real is handed to ListTrack; one opened in list mode is not.
  FILE* f = ListMode ? ListOpen(Path, What) : OwnOpen(Path, Root(), Mode);
  if (f != NULL && !ListMode) ListTrack(f, Path, What);
  if (f == NULL) {
    // errno is read here, before OpenFailed's ClearProgress and printf can change it.
    OpenFailed(Path, What, errno);
    EndRun();
  }
  return f;
}

FILE* TakeOpenIn(const char* Path) { return OwnOpen(Path, Root(), "rb"); }

int TakeSizeOf(const char* Path, ImagePos* Size) { return OwnSizeOf(Path, Root(), Size); }

void TakeCut(const char* Path, ImagePos Len) {
  if (ListMode) return;
  if (OwnCut(Path, Root(), Len) == 0) return;
  // Kept before ClearProgress and printf, which may set errno.
  const int Err = errno;
  ClearProgress();
  printf("ERROR writing output file named %s - the disk may be full\n", Path);
  SayReason("cut", Path, Err);
  NoteRunStatus(RunWriteFailed);
  EndRun();
}

void TakeRemove(const char* Path) { OwnRemove(Path, Root()); }

int TakeRefused(const char* Path, const char* What) {
  // Only OwnOther is refused: a missing path or a regular file returns 0, so the caller goes on to
  // create or append.
  if (OwnKindOf(Path, Root()) != OwnOther) return 0;
  OpenFailed(Path, What, ELOOP);
  return 1;
}

// How the user clears what keeps a file read-only: on Windows the
// attribute (a hidden file's only with -h), elsewhere the permission.
#ifdef _WIN32
#define ClearReadOnly(Hidden) ((Hidden) ? "Clear its read-only attribute (attrib -r -h)" \
                                        : "Clear its read-only attribute (attrib -r)")
#else
#define ClearReadOnly(Hidden) "Give it write permission (chmod u+w)"
#endif

int TakeReadOnly(const char* Path) {
  if (ListMode || !OwnIsReadOnly(Path, Root())) return 0;
  ClearProgress();
  // A take file gets the hint without -h; the state files get the hidden-file hint.
  printf("ERROR: TAKE file %s is read-only: it is not written. %s and carve this image again\n", Path,
         ClearReadOnly(0));
  Tally.ReadOnlyTakes++;
  NoteRunStatus(RunWriteFailed);
  return 1;
}

int TakeStateReadOnly(void) {
  if (ListMode) return 0;
  // The state file is checked before its tail, and only the first read-only one is named.
  const char* Which = OwnIsReadOnly(StatePath, Root())  ? StatePath
                      : OwnIsReadOnly(TailPath, Root()) ? TailPath
                                                        : NULL;
  if (Which == NULL) return 0;
  printf("ERROR: the take state %s is read-only: nothing is carved. %s and carve this image again\n", Which,
         ClearReadOnly(1));
  NoteRunStatus(RunWriteFailed);
  return 1;
}

void TakeSync(FILE* f, const char* Path) {
  if (ListMode) return;
  // The folder is synced as well as the file, so that the file's entry is on disk too; either
  // failure ends the run.
  if (OwnSyncFile(f) != 0 || OwnSyncFolderOf(Path, Root()) != 0) {
    const int Err = errno;
    ClearProgress();
    printf("ERROR writing output file named %s - the disk may be full\n", Path);
    SayReason("sync", Path, Err);
    NoteRunStatus(RunWriteFailed);
    EndRun();
  }
}
