// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 paths into the wide functions of Windows.
#ifdef _WIN32
#include "WidePath.h"

#include <errno.h>
#include <string.h>
#include <windows.h>

#include "../WinPath.h"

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
  wchar_t M[8];
  size_t i = 0;
  for (; Mode[i] != 0 && i + 1 < sizeof M / sizeof M[0]; i++) M[i] = (wchar_t)Mode[i];
  M[i] = 0;
  if (WidePathOf(Path, W) != 0) return NULL;
  return _wfopen(W, M);
}

int WideRemove(const char* Path) {
  static wchar_t W[WidePathLen];
  if (WidePathOf(Path, W) != 0) return -1;
  return _wremove(W);
}

int WideRename(const char* From, const char* To) {
  static wchar_t F[WidePathLen], T[WidePathLen];
  if (WidePathOf(From, F) != 0 || WidePathOf(To, T) != 0) return -1;
  return _wrename(F, T);
}

#endif
