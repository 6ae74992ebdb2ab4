// SPDX-License-Identifier: GPL-3.0-or-later
// Output paths and checked output files.
#include "OutFiles.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include "Console.h"
#include "ListMode.h"
#include "OwnFiles.h"
#include "OwnPath.h"
#include "RunStatus.h"

static char OutputRoot[PathBufLen];
static int OutputRootSet;

void SetOutputRoot(const char* Root) {
  snprintf(OutputRoot, sizeof OutputRoot, "%s", Root);
  OutputRootSet = 1;
}

size_t OutputRootLen(const char* Path) {
  size_t n = strlen(OutputRoot);
  return strncmp(Path, OutputRoot, n) == 0 ? n : 0;
}

void ForgetOutputRoot(void) { OutputRootSet = 0; }

const char* OutputRootPath(void) { return OutputRootSet ? OutputRoot : NULL; }

int SkipRefusedFolder(const char* Path) {
  char Folder[PathBufLen];
  snprintf(Folder, sizeof Folder, "%s", Path);
  size_t n = strlen(Folder);
  while (n > 0 && !IsSep(Folder[n - 1])) n--;
  const char* File = Path + n;
  while (n > 0 && IsSep(Folder[n - 1])) n--;
  Folder[n] = 0;
  const size_t RootLen = OutputRootLen(Folder);
  if (n <= RootLen || ListMode) return 0;
  const int Kind = OwnKindOf(Folder, RootLen);
  if (Kind == OwnFolder || Kind == OwnMissing) return 0;
  ClearProgress();
  printf("Song folder %s is a link or not a folder: %s is not written\n", Folder, File);
  NoteRunStatus(RunWriteFailed);
  return 1;
}

void ComposePath(char* NameSt, const char* Fmt, ...) {
  va_list Args;
  va_start(Args, Fmt);
  int n = vsnprintf(NameSt, PathBufLen, Fmt, Args);
  va_end(Args);
  if (n < 0 || n >= PathBufLen) {
    ClearProgress();
    printf("ERROR output file name longer than %d bytes: %s...\n", PathBufLen - 1, NameSt);
    NoteRunStatus(RunWriteFailed);
    EndRun();
  }
}

FILE* TryCreateOut(const char* NameSt, const char* Mode, const char* What) {
  FILE* fout = ListMode ? ListOpen(NameSt, What) : OwnOpen(NameSt, OutputRootLen(NameSt), Mode);
  if (fout != NULL && !ListMode) ListTrack(fout, NameSt, What);
  if (fout == NULL) {
    const int Err = errno;
    ClearProgress();
    printf("ERROR creating %s named %s\n", What, NameSt);
    SayReason("create", NameSt, Err);
    NoteRunStatus(RunWriteFailed);
  }
  return fout;
}

FILE* CreateOut(const char* NameSt, const char* Mode, const char* What) {
  FILE* fout = TryCreateOut(NameSt, Mode, What);
  if (fout == NULL) EndRun();
  return fout;
}

int HoldsExactly(const char* NameSt, const char* What, const void* Buf, size_t Len) {
  if (ListMode) return 0;
  FILE* f = OwnOpen(NameSt, OutputRootLen(NameSt), "rb");
  if (f == NULL) return 0;
  // One byte more than Len: a longer file differs.
  static unsigned char There[(1 << 20) + 1];
  int Same = Len < sizeof There && fread(There, 1, sizeof There, f) == Len && memcmp(There, Buf, Len) == 0;
  if (Same) {
    // The report names it as a file this run carved.
    ListTrack(f, NameSt, What);
    ListWrote(f, Len);
    ListClosed(f);
  }
  fclose(f);
  return Same;
}

static void WriteFailed(const char* OutName, int Err) {
  ClearProgress();
  printf("ERROR writing output file named %s - the disk may be full\n", OutName);
  SayReason("write", OutName, Err);
  NoteRunStatus(RunWriteFailed);
  EndRun();
}

void WriteOut(FILE* fout, const void* Buf, size_t Len, const char* OutName) {
  if (Len != 0 && fwrite(Buf, 1, Len, fout) != Len) WriteFailed(OutName, errno);
  ListWrote(fout, Len);
}

void CloseOut(FILE* fout, const char* OutName) {
  // The reason of the first failure: a write error kept by the stream is
  // said by the flush that repeats it, or else by the close.
  ListClosed(fout);
  errno = 0;
  int Bad = fflush(fout) != 0 || ferror(fout);
  int Err = errno;
  if (fclose(fout) != 0 || Bad) WriteFailed(OutName, Err != 0 ? Err : errno != 0 ? errno : EIO);
}

// The folders this run made, one after the other, each ending in a NUL.
// A run makes the levels of its output path and at most 256 song folders,
// so this holds them all; one that does not fit is only never removed.
static char MadeFolders[1 << 20];
static size_t MadeUsed;

static void NoteMadeFolder(const char* Path) {
  const size_t Len = strlen(Path) + 1;
  if (Len > sizeof MadeFolders - MadeUsed) return;
  memcpy(MadeFolders + MadeUsed, Path, Len);
  MadeUsed += Len;
}

void RemoveEmptyMadeFolders(void) {
  // The last made first: a song folder before the levels that hold it. A
  // folder that holds anything stays, as the system refuses to remove it.
  size_t End = MadeUsed;
  while (End > 0) {
    size_t Start = End - 1;
    while (Start > 0 && MadeFolders[Start - 1] != 0) Start--;
    RemoveDir(MadeFolders + Start);
    End = Start;
  }
  MadeUsed = 0;
}

void ForgetMadeFolders(void) { MadeUsed = 0; }

int MakeFolder(const char* Path, const char* Refused) {
  const size_t RootLen = OutputRootLen(Path);
  if (ListMode) {
    ListMadeFolder(Path);
    printf("Subdirectory created named %s\n", Path);
    return 0;
  }
  const int Chosen = OutputRootSet && strlen(Path) > RootLen;
  if ((Chosen ? OwnMakeFolder(Path, RootLen) : MakeDir(Path)) == 0) {
    NoteMadeFolder(Path);
    printf("Subdirectory created named %s\n", Path);
    return 0;
  }
  int Err = errno;
  printf(Refused, Path);
  // A folder that exists already is no failure; a file of that name is.
  if (Err == EEXIST && (Chosen || FolderExists(Path))) return -1;
  if (Err == EEXIST) Err = ENOTDIR;
  SayReason("create folder", Path, Err);
  NoteRunStatus(RunWriteFailed);
  return -1;
}
