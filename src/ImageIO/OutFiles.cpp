// SPDX-License-Identifier: GPL-3.0-or-later
// Output paths and checked output files.
#include "OutFiles.h"

#include <errno.h>
#include <stdarg.h>

#include "Console.h"
#include "RunStatus.h"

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

FILE* CreateOut(const char* NameSt, const char* Mode, const char* What) {
  FILE* fout = OpenPath(NameSt, Mode);
  if (fout == NULL) {
    const int Err = errno;
    ClearProgress();
    printf("ERROR creating %s named %s\n", What, NameSt);
    SayReason("create", NameSt, Err);
    NoteRunStatus(RunWriteFailed);
    EndRun();
  }
  return fout;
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
}

void CloseOut(FILE* fout, const char* OutName) {
  // The reason of the first failure: a write error kept by the stream is
  // said by the flush that repeats it, or else by the close.
  errno = 0;
  int Bad = fflush(fout) != 0 || ferror(fout);
  int Err = errno;
  if (fclose(fout) != 0 || Bad) WriteFailed(OutName, Err != 0 ? Err : errno != 0 ? errno : EIO);
}

int MakeFolder(const char* Path, const char* Refused) {
  if (MakeDir(Path) == 0) {
    printf("Subdirectory created named %s\n", Path);
    return 0;
  }
  int Err = errno;
  printf(Refused, Path);
  // A folder that exists already is no failure; a file of that name is.
  if (Err == EEXIST && FolderExists(Path)) return -1;
  if (Err == EEXIST) Err = ENOTDIR;
  SayReason("create folder", Path, Err);
  NoteRunStatus(RunWriteFailed);
  return -1;
}
