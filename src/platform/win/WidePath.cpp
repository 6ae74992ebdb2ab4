// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 paths into the wide functions of Windows.
#ifdef _WIN32
#include "WidePath.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <windows.h>

#include "../WinErrno.h"
#include "../WinOpen.h"
#include "../WinPath.h"

static_assert(WinGenericRead == (int32_t)GENERIC_READ && WinGenericWrite == GENERIC_WRITE &&
                  WinOpenExisting == OPEN_EXISTING && WinOpenAlways == OPEN_ALWAYS &&
                  WinRdOnly == _O_RDONLY && WinWrOnly == _O_WRONLY && WinRdWr == _O_RDWR &&
                  WinAppend == _O_APPEND && WinText == _O_TEXT && WinBinary == _O_BINARY,
              "the open flags are Windows' own");

// The current folder the system keeps for another drive (cmd's "=D:").
static int DriveFolder(uint16_t Letter, uint16_t* Out, size_t OutLen) {
  wchar_t Name[4] = {L'=', (wchar_t)Letter, L':', 0};
  DWORD n = GetEnvironmentVariableW(Name, (wchar_t*)Out, (DWORD)OutLen);
  return n > 0 && n < OutLen;
}

int WidePathOf(const char* Path, wchar_t* Out) {
  static wchar_t Cwd[WidePathLen];
  Cwd[0] = 0;
  // A path of fewer bytes than that has fewer UTF-16 units: it goes as it is.
  if (strlen(Path) >= WinLongPath) {
    DWORD n = GetCurrentDirectoryW(WidePathLen, Cwd);
    if (n == 0 || n >= WidePathLen) Cwd[0] = 0;
  }
  int r = WinWidePath(Path, (const uint16_t*)Cwd, DriveFolder, (uint16_t*)Out, WidePathLen);
  if (r != WinPathOk) {
    errno = r == WinPathNotUtf8 ? EILSEQ : ENAMETOOLONG;
    SetLastError(r == WinPathNotUtf8 ? ERROR_NO_UNICODE_TRANSLATION : ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
#ifdef DISCSIFT_WINDOWS_PATH_LIMIT
  // The test build keeps Windows' limit, which Wine does not: a long path
  // without its prefix would fail there.
  if (wcsncmp(Out, L"\\\\?\\", 4) != 0 && wcslen(Out) >= WinLongPath) {
    errno = ENAMETOOLONG;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
#endif
  return 0;
}

FILE* WideOpen(const char* Path, const char* Mode) {
  static wchar_t W[WidePathLen];
  WinOpenMode m;
  if (!WinOpenModeOf(Mode, &m)) {
    errno = EINVAL;
    return NULL;
  }
  if (WidePathOf(Path, W) != 0) return NULL;
  // Never CREATE_ALWAYS: a hidden file is opened, then cut.
  HANDLE h = CreateFileW(W, m.Access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, m.Disposition,
                         FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    errno = WinErrnoOf(e);
    SetLastError(e);
    return NULL;
  }
  return WideStreamOf(h, &m, Mode);
}

FILE* WideStreamOf(void* Handle, const WinOpenMode* m, const char* Mode) {
  HANDLE h = (HANDLE)Handle;
  if (m->Cut && !SetEndOfFile(h)) {
    DWORD e = GetLastError();
    CloseHandle(h);
    errno = EIO;
    SetLastError(e);
    return NULL;
  }
  int Fd = _open_osfhandle((intptr_t)h, m->Flags);
  if (Fd < 0) {
    CloseHandle(h);
    return NULL;
  }
  FILE* f = _fdopen(Fd, Mode);
  if (f == NULL) _close(Fd);
  return f;
}

int WideHide(const char* Path) {
  static wchar_t W[WidePathLen];
  if (WidePathOf(Path, W) != 0) return -1;
  DWORD Attr = GetFileAttributesW(W);
  if (Attr == INVALID_FILE_ATTRIBUTES) return -1;
  return (Attr & FILE_ATTRIBUTE_HIDDEN) != 0 || SetFileAttributesW(W, Attr | FILE_ATTRIBUTE_HIDDEN)
             ? 0
             : -1;
}

#endif
