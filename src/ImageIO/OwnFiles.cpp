// SPDX-License-Identifier: GPL-3.0-or-later
// Chosen names on POSIX: each chosen component is opened below its folder's
// descriptor with O_NOFOLLOW, a file with O_NONBLOCK (a FIFO then opens at
// once) and checked with fstat before it is used.
#ifndef _WIN32
#include "OwnFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OwnPath.h"

// Opens the folder that holds the last chosen component of Path: the root
// as typed, then each chosen folder below it without following links.
// Returns a descriptor (AT_FDCWD for an empty path) or -1 with errno.
static int OpenParent(const char* Path, size_t RootLen, char* Comp) {
  // A name that starts at the root folder has that root, at least.
  if (RootLen == 0 && IsSep(Path[0])) RootLen = 1;
  // SplitChosen fills Dir with the folders above the last component and points Last at that
  // component; the walk below reads Dir and the caller gets the component in Comp, and a nonzero
  // result from it fails before any descriptor is open.
  char Dir[PathBufLen];
  const char* Last;
  if (SplitChosen(Path, RootLen, Dir, &Last) != 0) return -1;
  size_t Len = strlen(Last);
  while (Len > 0 && IsSep(Last[Len - 1])) Len--;
  memcpy(Comp, Last, Len);
  Comp[Len] = 0;
  // A component that IsDots accepts is refused with EINVAL here, while nothing is open yet to
  // close.
  if (IsDots(Comp)) {
    errno = EINVAL;
    return -1;
  }
  // With no root the walk starts in the working folder; AT_FDCWD is never closed, as CloseParent
  // and the loop below check for it.
  int Fd = AT_FDCWD;
  if (RootLen > 0) {
    char Root[PathBufLen];
    memcpy(Root, Path, RootLen);
    Root[RootLen] = 0;
    // The typed root is opened following links, as the user named it; only the chosen levels below
    // it get O_NOFOLLOW.
    Fd = open(Root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) return -1;
  }
  // The walk starts after the root: with root "out/" (RootLen 4) and Dir "out/07/", only "07" is
  // opened.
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
    // Each level is opened below the previous descriptor; O_NOFOLLOW makes a link in place of a
    // folder fail, and O_DIRECTORY makes a file fail.
    int Next = openat(Fd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is kept before close, which may change it.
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
  // A level that does not exist yet makes the whole path OwnMissing, which SkipRefusedFolder lets
  // through.
  if (Dir == -1) return errno == ENOENT ? OwnMissing : OwnOther;
  struct stat St;
  // Without following links, a link is seen as a link and falls to OwnOther.
  int r = fstatat(Dir, Comp, &St, AT_SYMLINK_NOFOLLOW);
  int Err = errno;
  CloseParent(Dir);
  if (r != 0) return Err == ENOENT ? OwnMissing : OwnOther;
  if (S_ISREG(St.st_mode)) return OwnRegular;
  if (S_ISDIR(St.st_mode)) return OwnFolder;
  return OwnOther;
}

int OwnIsReadOnly(const char* Path, size_t RootLen) {
  char Comp[PathBufLen];
  int Dir = OpenParent(Path, RootLen, Comp);
  if (Dir == -1) return 0;
  struct stat St;
  int r = fstatat(Dir, Comp, &St, AT_SYMLINK_NOFOLLOW);
  CloseParent(Dir);
  // Read-only means a regular file with no write bit for anyone; a missing file, a folder or a
  // failed lookup gives 0.
  return r == 0 && S_ISREG(St.st_mode) && (St.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

FILE* OwnOpen(const char* Path, size_t RootLen, const char* Mode) {
  char Kind;
  int Plus, Binary;
  if (ParseMode(Mode, &Kind, &Plus, &Binary) != 0) return NULL;
  // "w" cuts the file only once it is known to be a regular one.
  int Flags = Plus ? O_RDWR : Kind == 'r' ? O_RDONLY : O_WRONLY;
  if (Kind != 'r') Flags |= O_CREAT;
  if (Kind == 'a') Flags |= O_APPEND;
  char Comp[PathBufLen];
  int Dir = OpenParent(Path, RootLen, Comp);
  if (Dir == -1) return NULL;
  // What is there is looked at before it is opened: a device is never
  // opened at all. O_NONBLOCK covers the swap of a FIFO in between.
  struct stat St;
  if (fstatat(Dir, Comp, &St, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(St.st_mode)) {
    CloseParent(Dir);
    errno = S_ISDIR(St.st_mode) ? EISDIR : S_ISLNK(St.st_mode) ? ELOOP : ENXIO;
    return NULL;
  }
  // O_NONBLOCK keeps a FIFO swapped in since the fstatat from blocking the open; 0666 is then
  // reduced by the umask.
  int Fd = openat(Dir, Comp, Flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  int Err = errno;
  CloseParent(Dir);
  if (Fd < 0) {
    errno = Err;
    return NULL;
  }
  // The check is repeated on the descriptor itself, since the name may have changed since the
  // fstatat.
  int Stated = fstat(Fd, &St) == 0;
  if (!Stated || !S_ISREG(St.st_mode)) {
    close(Fd);
    errno = Stated && S_ISDIR(St.st_mode) ? EISDIR : ENXIO;
    return NULL;
  }
  // Only now is a "w" file emptied, and O_NONBLOCK is cleared so later reads and writes block
  // normally.
  if ((Kind == 'w' && ftruncate(Fd, 0) != 0) ||
      fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    Err = errno;
    close(Fd);
    errno = Err;
    return NULL;
  }
  // On success the stream owns the descriptor; on failure it is closed here with fdopen's errno
  // kept.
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
  // EEXIST is kept only when a real folder is there, as MakeFolder takes EEXIST on a chosen path
  // for an existing folder; a link turns it into ELOOP, anything else into ENOTDIR.
  if (r != 0 && Err == EEXIST) {
    struct stat St;
    const int Stated = fstatat(Dir, Comp, &St, AT_SYMLINK_NOFOLLOW) == 0;
    if (!Stated || !S_ISDIR(St.st_mode)) Err = Stated && S_ISLNK(St.st_mode) ? ELOOP : ENOTDIR;
  }
  CloseParent(Dir);
  errno = Err;
  return r == 0 ? 0 : -1;
}

int OwnRemove(const char* Path, size_t RootLen) {
  char Comp[PathBufLen];
  int Dir = OpenParent(Path, RootLen, Comp);
  // A missing parent folder means the file is already gone: 0.
  if (Dir == -1) return errno == ENOENT ? 0 : -1;
  struct stat St;
  int r = 0;
  if (fstatat(Dir, Comp, &St, AT_SYMLINK_NOFOLLOW) != 0) {
    // A file already missing counts as removed; only a regular file is ever unlinked.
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
  // A failed lookup of the source leaves r at -1 with fstatat's errno.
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
  // Size is written only when a regular file was found.
  if (r) *Size = (ImagePos)St.st_size;
  return r;
}

int OwnCut(const char* Path, size_t RootLen, ImagePos Len) {
  // Opening through OwnOpen refuses a link or non-regular file before anything is cut.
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
  // AT_FDCWD is no real descriptor, so the working folder is opened as "." to be synced, then
  // closed.
  if (Dir == AT_FDCWD) Fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int r = Fd < 0 ? -1 : fsync(Fd);
  int Err = errno;
  if (Fd >= 0 && Fd != Dir) close(Fd);
  CloseParent(Dir);
  errno = Err;
  return r;
}

#endif
