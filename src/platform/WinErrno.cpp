// SPDX-License-Identifier: GPL-3.0-or-later
// Windows' error codes as errno values.
#include "WinErrno.h"

#include <errno.h>

// The codes by their Windows names.
enum {
  FileNotFound = 2,
  PathNotFound = 3,
  AccessDenied = 5,
  InvalidDrive = 15,
  WriteProtect = 19,
  SharingViolation = 32,
  LockViolation = 33,
  HandleDiskFull = 39,
  BadNetPath = 53,
  NetworkAccessDenied = 65,
  BadNetName = 67,
  FileExists = 80,
  DiskFull = 112,
  AlreadyExists = 183,
  FilenameTooLong = 206,
  NoUnicodeTranslation = 1113,
};

int WinErrnoOf(unsigned long Code) {
  switch (Code) {
    case FileNotFound:
    case PathNotFound:
    case InvalidDrive:
    case BadNetPath:
    case BadNetName:
      return ENOENT;
    case AccessDenied:
    case WriteProtect:
    case SharingViolation:
    case LockViolation:
    case NetworkAccessDenied:
      return EACCES;
    case HandleDiskFull:
    case DiskFull:
      return ENOSPC;
    case FileExists:
    case AlreadyExists:
      return EEXIST;
    case FilenameTooLong:
      return ENAMETOOLONG;
    case NoUnicodeTranslation:
      return EILSEQ;
    default:
      return EIO;
  }
}

int WinErrorGives(unsigned long Code, int Err) {
  if (Code == 0) return 0;
  if (WinErrnoOf(Code) == Err) return 1;
  // The C runtime's own mapping where it differs from the layer's: a name
  // too long is "not found" there, and it counts every code from the write
  // protection to the sharing errors as a denied access.
  if (Code == FilenameTooLong) return Err == ENOENT;
  return Code >= WriteProtect && Code <= 36 && Err == EACCES;
}
