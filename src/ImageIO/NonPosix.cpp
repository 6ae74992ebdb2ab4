// SPDX-License-Identifier: GPL-3.0-or-later
// Stream and folder calls of the two C runtimes.
#include "NonPosix.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "win/WidePath.h"
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#endif

// 64-bit positioning of a stream.
static int Seek64(FILE* f, long long Offset, int Whence) {
#ifdef _WIN32
  return _fseeki64(f, Offset, Whence);
#else
  return fseeko(f, (off_t)Offset, Whence);
#endif
}

int SeekTo(FILE* f, ImagePos Pos) {
  int r = Seek64(f, (long long)Pos, SEEK_SET);
  // Some C runtimes leave the end-of-file flag set after a seek.
  clearerr(f);
  return r;
}

ImagePos TellPos(FILE* f) {
#ifdef _WIN32
  long long p = _ftelli64(f);
#else
  off_t p = ftello(f);
#endif
  return p < 0 ? 0 : (ImagePos)p;
}

ImagePos EndPos(FILE* f) {
  Seek64(f, 0, SEEK_END);
  return TellPos(f);
}

int IsFolder(FILE* f) {
#ifdef _WIN32
  (void)f;  // a folder cannot be opened as a stream there
  return 0;
#else
  struct stat St;
  return fstat(fileno(f), &St) == 0 && S_ISDIR(St.st_mode);
#endif
}

int IsTerminal(FILE* f) {
#ifdef _WIN32
  // A console, as GetConsoleMode tells (isatty is true for NUL as well);
  // the standard streams may go through the console sink's pipe.
  DWORD Mode;
  HANDLE h = f == stdout   ? GetStdHandle(STD_OUTPUT_HANDLE)
             : f == stderr ? GetStdHandle(STD_ERROR_HANDLE)
                           : (HANDLE)_get_osfhandle(_fileno(f));
  return GetConsoleMode(h, &Mode) != 0;
#else
  return isatty(fileno(f));
#endif
}

int FolderExists(const char* Path) {
#ifdef _WIN32
  // The runtime's stat refuses a trailing separator; the system does not.
  static wchar_t W[WidePathLen];
  if (WidePathOf(Path, W) != 0) return 0;
  DWORD Attr = GetFileAttributesW(W);
  return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  struct stat St;
  return stat(Path, &St) == 0 && S_ISDIR(St.st_mode);
#endif
}

unsigned long long MonotonicMs(void) {
#ifdef _WIN32
  return GetTickCount();  // wraps after 49 days: one progress line more is drawn then
#else
  struct timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return (unsigned long long)Now.tv_sec * 1000u + (unsigned long long)Now.tv_nsec / 1000000u;
#endif
}

int MakeDir(const char* Path) {
#ifdef _WIN32
  static wchar_t W[WidePathLen];
  if (WidePathOf(Path, W) != 0) return -1;
  return _wmkdir(W);
#else
  return mkdir(Path, 0777);
#endif
}

int RemoveDir(const char* Path) {
#ifdef _WIN32
  static wchar_t W[WidePathLen];
  if (WidePathOf(Path, W) != 0) return -1;
  return _wrmdir(W);
#else
  return rmdir(Path);
#endif
}

FILE* OpenPath(const char* Path, const char* Mode) {
#ifdef _WIN32
  return WideOpen(Path, Mode);
#else
  return fopen(Path, Mode);
#endif
}

void HideFile(const char* Path) {
#ifdef _WIN32
  WideHide(Path);
#else
  (void)Path;
#endif
}

