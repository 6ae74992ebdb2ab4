// SPDX-License-Identifier: GPL-3.0-or-later
// Chosen names, opened without following links: on POSIX each chosen
// component is opened below its folder's descriptor with O_NOFOLLOW, a
// file with O_NONBLOCK (a FIFO then opens at once) and checked with fstat
// before it is used; on Windows each component's attributes are checked
// and the file is opened with FILE_FLAG_OPEN_REPARSE_POINT.
#include "OwnFiles.h"

#include <errno.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "OutFiles.h"

static int IsSep(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// Splits the chosen part of Path into its folder components and its last
// one: Dir gets Path up to (not including) the last component, Last that
// component. -1 (EINVAL) for an empty last component, "." or "..".
static int SplitChosen(const char* Path, size_t RootLen, char* Dir, const char** Last) {
  size_t n = strlen(Path);
  if (RootLen > n || n >= PathBufLen) {
    errno = EINVAL;
    return -1;
  }
  size_t End = n;
  while (End > RootLen && IsSep(Path[End - 1])) End--;
  size_t Start = End;
  while (Start > RootLen && !IsSep(Path[Start - 1])) Start--;
  if (Start == End) {
    errno = EINVAL;
    return -1;
  }
  memcpy(Dir, Path, Start);
  Dir[Start] = 0;
  *Last = Path + Start;
  return 0;
}

// Whether component C (up to a separator or the end) is "." or "..".
static int IsDots(const char* C) {
  size_t l = 0;
  while (C[l] != 0 && !IsSep(C[l])) l++;
  return (l == 1 && C[0] == '.') || (l == 2 && C[0] == '.' && C[1] == '.');
}

#ifndef _WIN32

// Opens the folder that holds the last chosen component of Path: the root
// as typed, then each chosen folder below it without following links.
// Returns a descriptor (AT_FDCWD for an empty path) or -1 with errno.
static int OpenParent(const char* Path, size_t RootLen, char* Comp) {
  char Dir[PathBufLen];
  const char* Last;
  if (SplitChosen(Path, RootLen, Dir, &Last) != 0) return -1;
  size_t Len = strlen(Last);
  while (Len > 0 && IsSep(Last[Len - 1])) Len--;
  memcpy(Comp, Last, Len);
  Comp[Len] = 0;
  if (IsDots(Comp)) {
    errno = EINVAL;
    return -1;
  }
  int Fd = AT_FDCWD;
  if (RootLen > 0) {
    char Root[PathBufLen];
    memcpy(Root, Path, RootLen);
    Root[RootLen] = 0;
    Fd = open(Root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) return -1;
  }
  const char* p = Dir + RootLen;
  while (*p != 0) {
    while (IsSep(*p)) p++;
    if (*p == 0) break;
    char Name[PathBufLen];
    size_t l = 0;
    while (p[l] != 0 && !IsSep(p[l])) l++;
    memcpy(Name, p, l);
    Name[l] = 0;
    p += l;
    if (IsDots(Name)) {
      if (Fd != AT_FDCWD) close(Fd);
      errno = EINVAL;
      return -1;
    }
    int Next = openat(Fd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int Err = errno;
    if (Fd != AT_FDCWD) close(Fd);
    if (Next < 0) {
      errno = Err;
      return -1;
    }
    Fd = Next;
  }
  return Fd;
}

static void CloseParent(int Fd) {
  if (Fd != AT_FDCWD) close(Fd);
}

int OwnKindOf(const char* Path, size_t RootLen) {
  char Comp[PathBufLen];
  int Dir = OpenParent(Path, RootLen, Comp);
  if (Dir == -1) return errno == ENOENT ? OwnMissing : OwnOther;
  struct stat St;
  int r = fstatat(Dir, Comp, &St, AT_SYMLINK_NOFOLLOW);
  int Err = errno;
  CloseParent(Dir);
  if (r != 0) return Err == ENOENT ? OwnMissing : OwnOther;
  if (S_ISREG(St.st_mode)) return OwnRegular;
  if (S_ISDIR(St.st_mode)) return OwnFolder;
  return OwnOther;
}

FILE* OwnOpen(const char* Path, size_t RootLen, const char* Mode) {
  int Flags;
  if (strcmp(Mode, "rb") == 0) Flags = O_RDONLY;
  else if (strcmp(Mode, "r+b") == 0) Flags = O_RDWR;
  else if (strcmp(Mode, "wb") == 0) Flags = O_WRONLY | O_CREAT;
  else if (strcmp(Mode, "ab") == 0) Flags = O_WRONLY | O_CREAT | O_APPEND;
  else {
    errno = EINVAL;
    return NULL;
  }
  char Comp[PathBufLen];
  int Dir = OpenParent(Path, RootLen, Comp);
  if (Dir == -1) return NULL;
  int Fd = openat(Dir, Comp, Flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  int Err = errno;
  CloseParent(Dir);
  if (Fd < 0) {
    errno = Err;
    return NULL;
  }
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    close(Fd);
    errno = S_ISDIR(St.st_mode) ? EISDIR : ENXIO;
    return NULL;
  }
  // Cut only once the file is known to be a regular one.
  if ((strcmp(Mode, "wb") == 0 && ftruncate(Fd, 0) != 0) ||
      fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    Err = errno;
    close(Fd);
    errno = Err;
    return NULL;
  }
  FILE* f = fdopen(Fd, Mode);
  if (f == NULL) {
    Err = errno;
    close(Fd);
    errno = Err;
  }
  return f;
}

int OwnMakeFolder(const char* Path, size_t RootLen) {
  char Comp[PathBufLen];
  int Dir = OpenParent(Path, RootLen, Comp);
  if (Dir == -1) return -1;
  int r = mkdirat(Dir, Comp, 0777);
  int Err = errno;
  if (r != 0 && Err == EEXIST) {
    struct stat St;
    if (fstatat(Dir, Comp, &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(St.st_mode)) Err = ENOTDIR;
  }
  CloseParent(Dir);
  errno = Err;
  return r == 0 ? 0 : -1;
}

int OwnRemove(const char* Path, size_t RootLen) {
  char Comp[PathBufLen];
  int Dir = OpenParent(Path, RootLen, Comp);
  if (Dir == -1) return errno == ENOENT ? 0 : -1;
  struct stat St;
  int r = 0;
  if (fstatat(Dir, Comp, &St, AT_SYMLINK_NOFOLLOW) != 0) {
    r = errno == ENOENT ? 0 : -1;
  } else if (!S_ISREG(St.st_mode)) {
    errno = S_ISDIR(St.st_mode) ? EISDIR : ENXIO;
    r = -1;
  } else if (unlinkat(Dir, Comp, 0) != 0) {
    r = -1;
  }
  int Err = errno;
  CloseParent(Dir);
  errno = Err;
  return r;
}

int OwnRename(const char* From, const char* To, size_t RootLen) {
  char CompFrom[PathBufLen], CompTo[PathBufLen];
  int DirFrom = OpenParent(From, RootLen, CompFrom);
  if (DirFrom == -1) return -1;
  int DirTo = OpenParent(To, RootLen, CompTo);
  if (DirTo == -1) {
    int Err = errno;
    CloseParent(DirFrom);
    errno = Err;
    return -1;
  }
  struct stat St;
  int r = -1;
  if (fstatat(DirFrom, CompFrom, &St, AT_SYMLINK_NOFOLLOW) != 0) {
  } else if (!S_ISREG(St.st_mode)) {
    errno = ENXIO;
  } else if (fstatat(DirTo, CompTo, &St, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(St.st_mode)) {
    errno = S_ISDIR(St.st_mode) ? EISDIR : ENXIO;
  } else {
    r = renameat(DirFrom, CompFrom, DirTo, CompTo);
  }
  int Err = errno;
  CloseParent(DirFrom);
  CloseParent(DirTo);
  errno = Err;
  return r;
}

int OwnSizeOf(const char* Path, size_t RootLen, ImagePos* Size) {
  char Comp[PathBufLen];
  int Dir = OpenParent(Path, RootLen, Comp);
  if (Dir == -1) return 0;
  struct stat St;
  int r = fstatat(Dir, Comp, &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(St.st_mode);
  CloseParent(Dir);
  if (r) *Size = (ImagePos)St.st_size;
  return r;
}

int OwnCut(const char* Path, size_t RootLen, ImagePos Len) {
  FILE* f = OwnOpen(Path, RootLen, "r+b");
  if (f == NULL) return -1;
  int r = ftruncate(fileno(f), (off_t)Len);
  int Err = errno;
  fclose(f);
  errno = Err;
  return r;
}

int OwnSyncFile(FILE* f) {
  if (fflush(f) != 0) return -1;
  return fsync(fileno(f));
}

int OwnSyncFolderOf(const char* Path, size_t RootLen) {
  char Comp[PathBufLen];
  int Dir = OpenParent(Path, RootLen, Comp);
  if (Dir == -1) return -1;
  int Fd = Dir;
  if (Dir == AT_FDCWD) Fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int r = Fd < 0 ? -1 : fsync(Fd);
  int Err = errno;
  if (Fd >= 0 && Fd != Dir) close(Fd);
  CloseParent(Dir);
  errno = Err;
  return r;
}

#else  // _WIN32

// Checks every chosen component of Path up to its last: each must be a
// folder and no reparse point. 0, or -1 with errno (ENOENT when one is
// missing).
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
    DWORD Attr = GetFileAttributesA(Part);
    if (Attr == INVALID_FILE_ATTRIBUTES) {
      errno = ENOENT;
      return -1;
    }
    if ((Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (Attr & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      errno = ELOOP;
      return -1;
    }
    i = j;
  }
  return 0;
}

int OwnKindOf(const char* Path, size_t RootLen) {
  if (CheckChosenFolders(Path, RootLen) != 0) return errno == ENOENT ? OwnMissing : OwnOther;
  DWORD Attr = GetFileAttributesA(Path);
  if (Attr == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? OwnMissing : OwnOther;
  }
  if ((Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (Attr & FILE_ATTRIBUTE_DEVICE) != 0)
    return OwnOther;
  return (Attr & FILE_ATTRIBUTE_DIRECTORY) != 0 ? OwnFolder : OwnRegular;
}

FILE* OwnOpen(const char* Path, size_t RootLen, const char* Mode) {
  DWORD Access, Disposition;
  int CFlags;
  if (strcmp(Mode, "rb") == 0) {
    Access = GENERIC_READ, Disposition = OPEN_EXISTING, CFlags = _O_RDONLY;
  } else if (strcmp(Mode, "r+b") == 0) {
    Access = GENERIC_READ | GENERIC_WRITE, Disposition = OPEN_EXISTING, CFlags = _O_RDWR;
  } else if (strcmp(Mode, "wb") == 0) {
    Access = GENERIC_WRITE, Disposition = OPEN_ALWAYS, CFlags = _O_WRONLY;
  } else if (strcmp(Mode, "ab") == 0) {
    Access = GENERIC_WRITE, Disposition = OPEN_ALWAYS, CFlags = _O_WRONLY | _O_APPEND;
  } else {
    errno = EINVAL;
    return NULL;
  }
  int Kind = OwnKindOf(Path, RootLen);
  if (Kind == OwnOther || Kind == OwnFolder) {
    errno = Kind == OwnFolder ? EISDIR : ELOOP;
    return NULL;
  }
  HANDLE h = CreateFileA(Path, Access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, Disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    errno = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENOENT
            : e == ERROR_ACCESS_DENIED                             ? EACCES
                                                                   : EIO;
    return NULL;
  }
  BY_HANDLE_FILE_INFORMATION Info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &Info) ||
      (Info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(h);
    errno = ENXIO;
    return NULL;
  }
  if (strcmp(Mode, "wb") == 0 && !SetEndOfFile(h)) {
    CloseHandle(h);
    errno = EIO;
    return NULL;
  }
  int Fd = _open_osfhandle((intptr_t)h, CFlags | _O_BINARY);
  if (Fd < 0) {
    CloseHandle(h);
    return NULL;
  }
  FILE* f = _fdopen(Fd, Mode);
  if (f == NULL) _close(Fd);
  return f;
}

int OwnMakeFolder(const char* Path, size_t RootLen) {
  if (CheckChosenFolders(Path, RootLen) != 0) return -1;
  if (CreateDirectoryA(Path, NULL)) return 0;
  DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS) {
    errno = OwnKindOf(Path, RootLen) == OwnFolder ? EEXIST : ENOTDIR;
  } else {
    errno = e == ERROR_PATH_NOT_FOUND ? ENOENT : e == ERROR_ACCESS_DENIED ? EACCES : EIO;
  }
  return -1;
}

int OwnRemove(const char* Path, size_t RootLen) {
  int Kind = OwnKindOf(Path, RootLen);
  if (Kind == OwnMissing) return 0;
  if (Kind != OwnRegular) {
    errno = Kind == OwnFolder ? EISDIR : ENXIO;
    return -1;
  }
  return DeleteFileA(Path) ? 0 : (errno = EACCES, -1);
}

int OwnRename(const char* From, const char* To, size_t RootLen) {
  if (OwnKindOf(From, RootLen) != OwnRegular) {
    errno = ENXIO;
    return -1;
  }
  int Kind = OwnKindOf(To, RootLen);
  if (Kind != OwnMissing && Kind != OwnRegular) {
    errno = ENXIO;
    return -1;
  }
  return MoveFileExA(From, To, MOVEFILE_REPLACE_EXISTING) ? 0 : (errno = EACCES, -1);
}

int OwnSizeOf(const char* Path, size_t RootLen, ImagePos* Size) {
  if (OwnKindOf(Path, RootLen) != OwnRegular) return 0;
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!GetFileAttributesExA(Path, GetFileExInfoStandard, &Data)) return 0;
  *Size = ((ImagePos)Data.nFileSizeHigh << 32) | Data.nFileSizeLow;
  return 1;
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
