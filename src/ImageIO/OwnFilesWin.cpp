// SPDX-License-Identifier: GPL-3.0-or-later
// Chosen names on Windows: each chosen folder on the way is opened, checked
// to be no reparse point and held until the call returns, and a file is
// opened with FILE_FLAG_OPEN_REPARSE_POINT and checked to be a file on a
// disk. Every path goes to the wide functions (win/WidePath.h).
#ifdef _WIN32
#include "OwnFiles.h"

#include <errno.h>
#include <io.h>
#include <string.h>
#include <windows.h>

#include "OwnPath.h"
#include "WinErrno.h"
#include "WinOpen.h"
#include "win/WidePath.h"

// The wide forms of the paths of one call.
static wchar_t WideA[WidePathLen], WideB[WidePathLen];

// The attributes of Path; INVALID_FILE_ATTRIBUTES with the last error set.
static DWORD AttributesOf(const char* Path) {
  if (WidePathOf(Path, WideA) != 0) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(WideA);
}

// The chosen folders on the way of the call being made, held open without
// FILE_SHARE_DELETE from their check until the call returns: a folder once
// checked cannot be renamed away or replaced by a junction before its path
// is used. A call notes HeldCount when it begins and releases back to it.
enum { HeldMax = 32 };
static HANDLE Held[HeldMax];
static int HeldCount;

static void ReleaseTo(int Mark) {
  while (HeldCount > Mark) CloseHandle(Held[--HeldCount]);
}

// Opens and holds the folder Part; its attributes, or INVALID_FILE_ATTRIBUTES
// with errno ENOENT when it is not there.
static DWORD HoldFolder(const char* Part) {
  if (HeldCount == HeldMax) {
    errno = ENAMETOOLONG;
    return INVALID_FILE_ATTRIBUTES;
  }
  if (WidePathOf(Part, WideA) != 0) return INVALID_FILE_ATTRIBUTES;
  HANDLE h = CreateFileW(WideA, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  BY_HANDLE_FILE_INFORMATION Info;
  if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &Info)) {
    Held[HeldCount++] = h;
    return Info.dwFileAttributes;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // Not to be held (another program has it open for deleting or renaming,
  // or its rights allow no open): its attributes alone, as they stand.
  DWORD Attr = GetFileAttributesW(WideA);
  if (Attr == INVALID_FILE_ATTRIBUTES) errno = ENOENT;
  return Attr;
}

// Checks and holds every chosen component of Path up to its last: each
// must be a folder and no reparse point. 0, or -1 with errno (ENOENT when
// one is missing).
static int CheckChosenFolders(const char* Path, size_t RootLen) {
  char Dir[PathBufLen];
  const char* Last;
  if (SplitChosen(Path, RootLen, Dir, &Last) != 0 || IsDots(Last)) {
    errno = EINVAL;
    return -1;
  }
  char Part[PathBufLen];
  size_t i = RootLen, n = strlen(Dir);
  while (i < n) {
    while (i < n && IsSep(Dir[i])) i++;
    if (i >= n) break;
    size_t j = i;
    while (j < n && !IsSep(Dir[j])) j++;
    if (IsDots(Dir + i)) {
      errno = EINVAL;
      return -1;
    }
    memcpy(Part, Dir, j);
    Part[j] = 0;
    DWORD Attr = HoldFolder(Part);
    if (Attr == INVALID_FILE_ATTRIBUTES) return -1;
    if ((Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (Attr & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      errno = (Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ELOOP : ENOTDIR;
      return -1;
    }
    i = j;
  }
  return 0;
}

static int KindHeld(const char* Path, size_t RootLen) {
  if (CheckChosenFolders(Path, RootLen) != 0) return errno == ENOENT ? OwnMissing : OwnOther;
  DWORD Attr = AttributesOf(Path);
  if (Attr == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? OwnMissing : OwnOther;
  }
  if ((Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (Attr & FILE_ATTRIBUTE_DEVICE) != 0)
    return OwnOther;
  return (Attr & FILE_ATTRIBUTE_DIRECTORY) != 0 ? OwnFolder : OwnRegular;
}

static int IsReadOnlyHeld(const char* Path, size_t RootLen) {
  if (KindHeld(Path, RootLen) != OwnRegular) return 0;
  DWORD Attr = AttributesOf(Path);
  return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_READONLY) != 0;
}

static FILE* OpenHeld(const char* Path, size_t RootLen, const char* Mode) {
  WinOpenMode m;
  if (!WinOpenModeOf(Mode, &m)) {
    errno = EINVAL;
    return NULL;
  }
  if (CheckChosenFolders(Path, RootLen) != 0) return NULL;
  const int There = KindHeld(Path, RootLen);
  if (There == OwnOther || There == OwnFolder) {
    errno = There == OwnFolder ? EISDIR : ELOOP;
    return NULL;
  }
  if (WidePathOf(Path, WideA) != 0) return NULL;
  // Never CREATE_ALWAYS, which Windows refuses on the hidden take state.
  HANDLE h = CreateFileW(WideA, m.Access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, m.Disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    errno = WinErrnoOf(e);
    return NULL;
  }
  BY_HANDLE_FILE_INFORMATION Info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &Info) ||
      (Info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(h);
    errno = ENXIO;
    return NULL;
  }
  return WideStreamOf(h, &m, Mode);
}

static int MakeFolderHeld(const char* Path, size_t RootLen) {
  if (CheckChosenFolders(Path, RootLen) != 0) return -1;
  if (WidePathOf(Path, WideA) != 0) return -1;
  if (CreateDirectoryW(WideA, NULL)) return 0;
  DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS) {
    DWORD Attr = AttributesOf(Path);
    errno = KindHeld(Path, RootLen) == OwnFolder ? EEXIST
            : Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ELOOP
                                                                                         : ENOTDIR;
  } else {
    errno = WinErrnoOf(e);
  }
  return -1;
}

static int RemoveHeld(const char* Path, size_t RootLen) {
  int Kind = KindHeld(Path, RootLen);
  if (Kind == OwnMissing) return 0;
  if (Kind != OwnRegular) {
    errno = Kind == OwnFolder ? EISDIR : ENXIO;
    return -1;
  }
  if (WidePathOf(Path, WideA) != 0) return -1;
  return DeleteFileW(WideA) ? 0 : (errno = WinErrnoOf(GetLastError()), -1);
}

static int RenameHeld(const char* From, const char* To, size_t RootLen) {
  if (KindHeld(From, RootLen) != OwnRegular) {
    errno = ENXIO;
    return -1;
  }
  int Kind = KindHeld(To, RootLen);
  if (Kind != OwnMissing && Kind != OwnRegular) {
    errno = ENXIO;
    return -1;
  }
  if (WidePathOf(From, WideA) != 0 || WidePathOf(To, WideB) != 0) return -1;
  return MoveFileExW(WideA, WideB, MOVEFILE_REPLACE_EXISTING) ? 0 : (errno = WinErrnoOf(GetLastError()), -1);
}

static int SizeOfHeld(const char* Path, size_t RootLen, ImagePos* Size) {
  if (KindHeld(Path, RootLen) != OwnRegular) return 0;
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (WidePathOf(Path, WideA) != 0 || !GetFileAttributesExW(WideA, GetFileExInfoStandard, &Data))
    return 0;
  *Size = ((ImagePos)Data.nFileSizeHigh << 32) | Data.nFileSizeLow;
  return 1;
}

// The calls, each holding the folders on its way until it returns.
int OwnKindOf(const char* Path, size_t RootLen) {
  const int Mark = HeldCount, r = KindHeld(Path, RootLen);
  ReleaseTo(Mark);
  return r;
}

int OwnIsReadOnly(const char* Path, size_t RootLen) {
  const int Mark = HeldCount, r = IsReadOnlyHeld(Path, RootLen);
  ReleaseTo(Mark);
  return r;
}

FILE* OwnOpen(const char* Path, size_t RootLen, const char* Mode) {
  const int Mark = HeldCount;
  FILE* f = OpenHeld(Path, RootLen, Mode);
  ReleaseTo(Mark);
  return f;
}

int OwnMakeFolder(const char* Path, size_t RootLen) {
  const int Mark = HeldCount, r = MakeFolderHeld(Path, RootLen);
  ReleaseTo(Mark);
  return r;
}

int OwnRemove(const char* Path, size_t RootLen) {
  const int Mark = HeldCount, r = RemoveHeld(Path, RootLen);
  ReleaseTo(Mark);
  return r;
}

int OwnRename(const char* From, const char* To, size_t RootLen) {
  const int Mark = HeldCount, r = RenameHeld(From, To, RootLen);
  ReleaseTo(Mark);
  return r;
}

int OwnSizeOf(const char* Path, size_t RootLen, ImagePos* Size) {
  const int Mark = HeldCount, r = SizeOfHeld(Path, RootLen, Size);
  ReleaseTo(Mark);
  return r;
}

int OwnCut(const char* Path, size_t RootLen, ImagePos Len) {
  FILE* f = OwnOpen(Path, RootLen, "r+b");
  if (f == NULL) return -1;
  int r = _chsize_s(_fileno(f), (__int64)Len) == 0 ? 0 : -1;
  fclose(f);
  return r;
}

int OwnSyncFile(FILE* f) {
  if (fflush(f) != 0) return -1;
  HANDLE h = (HANDLE)_get_osfhandle(_fileno(f));
  return FlushFileBuffers(h) ? 0 : -1;
}

// Windows keeps a folder's entries with the file system's own journal.
int OwnSyncFolderOf(const char* Path, size_t RootLen) {
  (void)Path;
  (void)RootLen;
  return 0;
}

#endif
