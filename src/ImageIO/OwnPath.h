// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting a chosen name into its components, for both systems' layers.
#ifndef DISCSIFT_OWNPATH_H
#define DISCSIFT_OWNPATH_H

#include <errno.h>
#include <string.h>

#include "OutFiles.h"

static inline int IsSep(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// Splits the chosen part of Path into its folder components and its last
// one: Dir gets Path up to (not including) the last component, Last that
// component. -1 (EINVAL) for an empty last component, "." or "..".
static inline int SplitChosen(const char* Path, size_t RootLen, char* Dir, const char** Last) {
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

// The length of the folder part of Path, its last separator included: the
// root of a name the program chose beside a file the user named.
static inline size_t FolderLenOf(const char* Path) {
  size_t Len = 0;
  for (size_t i = 0; Path[i] != 0; i++)
#ifdef _WIN32
    if (IsSep(Path[i]) || (i == 1 && Path[i] == ':')) Len = i + 1;
#else
    if (IsSep(Path[i])) Len = i + 1;
#endif
  return Len;
}

// Whether component C (up to a separator or the end) is "." or "..".
static inline int IsDots(const char* C) {
  size_t l = 0;
  while (C[l] != 0 && !IsSep(C[l])) l++;
  return (l == 1 && C[0] == '.') || (l == 2 && C[0] == '.' && C[1] == '.');
}

// An fopen mode: its first letter 'r', 'w' or 'a', then '+' or 'b' or both
// in either order. 0, or -1 (EINVAL) for any other.
static inline int ParseMode(const char* Mode, char* Kind, int* Plus, int* Binary) {
  *Kind = Mode[0];
  *Plus = *Binary = 0;
  if (*Kind != 'r' && *Kind != 'w' && *Kind != 'a') {
    errno = EINVAL;
    return -1;
  }
  for (const char* p = Mode + 1; *p != 0; p++) {
    int* Flag = *p == '+' ? Plus : *p == 'b' ? Binary : NULL;
    if (Flag == NULL || *Flag) {
      errno = EINVAL;
      return -1;
    }
    *Flag = 1;
  }
  return 0;
}

#endif
