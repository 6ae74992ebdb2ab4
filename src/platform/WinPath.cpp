// SPDX-License-Identifier: GPL-3.0-or-later
// Paths for the wide file functions: long ones made full and prefixed,
// typed components checked.
#include "WinPath.h"

#include <string.h>

#include "Utf.h"
#include "WinNames.h"

// Room for a working folder (the system's own limit) and a composed path.
#define WideRoom (32768 + 1024)

static int IsSepW(uint16_t c) { return c == '/' || c == '\\'; }
static int IsLetter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static size_t LenW(const uint16_t* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// Appends Len units of S to Out at *At; 0 when it does not fit.
static int Put(uint16_t* Out, size_t OutLen, size_t* At, const uint16_t* S, size_t Len) {
  if (*At + Len + 1 > OutLen) return 0;
  memcpy(Out + *At, S, Len * sizeof *S);
  *At += Len;
  Out[*At] = 0;
  return 1;
}
static int PutA(uint16_t* Out, size_t OutLen, size_t* At, const char* S) {
  uint16_t w[16];
  size_t n = 0;
  while (S[n] != 0) w[n] = (uint16_t)S[n], n++;
  return Put(Out, OutLen, At, w, n);
}

// Whether S starts with a typed prefix "\\?\" or "\\.\".
static int Prefixed(const uint16_t* S) {
  return S[0] == '\\' && S[1] == '\\' && (S[2] == '?' || S[2] == '.') && S[3] == '\\';
}

// The end of the "\\server\share" at the start of S (both separators), or 0.
static size_t ShareEnd(const uint16_t* S) {
  if (!IsSepW(S[0]) || !IsSepW(S[1])) return 0;
  size_t i = 2;
  for (int Part = 0; Part < 2; Part++) {
    size_t Start = i;
    while (S[i] != 0 && !IsSepW(S[i])) i++;
    if (i == Start) return 0;
    if (Part == 0) {
      if (S[i] == 0) return 0;
      i++;
    }
  }
  return i;
}

// Writes the prefixed full form of the full path S (a drive's "X:\..." or a
// share's "\\server\share\...") into Out: its root, then its components
// with "." and ".." resolved. 0 when it does not fit.
static int Normalized(const uint16_t* S, uint16_t* Out, size_t OutLen) {
  size_t o = 0, i;
  if (IsLetter(S[0]) && S[1] == ':') {
    if (!PutA(Out, OutLen, &o, "\\\\?\\") || !Put(Out, OutLen, &o, S, 2)) return 0;
    i = 2;
  } else {
    size_t e = ShareEnd(S);
    if (!PutA(Out, OutLen, &o, "\\\\?\\UNC\\") || !Put(Out, OutLen, &o, S + 2, e - 2)) return 0;
    for (size_t k = 8; k < o; k++)
      if (Out[k] == '/') Out[k] = '\\';
    i = e;
  }
  size_t Root = o, End = LenW(S);
  int TrailingSep = End > i && IsSepW(S[End - 1]);
  while (S[i] != 0) {
    while (IsSepW(S[i])) i++;
    size_t Start = i;
    while (S[i] != 0 && !IsSepW(S[i])) i++;
    size_t n = i - Start;
    if (n == 0 || (n == 1 && S[Start] == '.')) continue;
    if (n == 2 && S[Start] == '.' && S[Start + 1] == '.') {
      while (o > Root && Out[o - 1] != '\\') o--;
      if (o > Root) o--;
      Out[o] = 0;
      continue;
    }
    if (!PutA(Out, OutLen, &o, "\\") || !Put(Out, OutLen, &o, S + Start, n)) return 0;
  }
  if ((o == Root || TrailingSep) && !PutA(Out, OutLen, &o, "\\")) return 0;
  return 1;
}

// The length of the root of the full path Cwd that a path "\..." keeps:
// "X:" or "\\server\share".
static size_t CwdRoot(const uint16_t* Cwd) {
  if (IsLetter(Cwd[0]) && Cwd[1] == ':') return 2;
  return ShareEnd(Cwd);
}

int WinWidePath(const char* Path, const uint16_t* Cwd, DriveFolderFn DriveFolder, uint16_t* Out,
                size_t OutLen) {
  uint16_t W[1024];
  long n = Utf8ToUtf16(Path, W, sizeof W / sizeof W[0]);
  if (n < 0) return strlen(Path) >= sizeof W / sizeof W[0] ? WinPathTooLong : WinPathNotUtf8;
  size_t o = 0;
  if (Prefixed(W)) {
    // Typed with its prefix: the system takes it as it stands.
    if (!Put(Out, OutLen, &o, W, 4)) return WinPathTooLong;
    for (long i = 4; i < n; i++) {
      uint16_t c = W[i] == '/' ? '\\' : W[i];
      if (c == '\\' && Out[o - 1] == '\\') continue;
      if (!Put(Out, OutLen, &o, &c, 1)) return WinPathTooLong;
    }
    return WinPathOk;
  }
  if (n < WinLongPath) return Put(Out, OutLen, &o, W, (size_t)n) ? WinPathOk : WinPathTooLong;

  // Made full: the working folder, or a drive's current folder, in front.
  static uint16_t Full[WideRoom];
  size_t f = 0;
  int Ok = 1;
  if (ShareEnd(W) != 0 || (IsLetter(W[0]) && W[1] == ':' && IsSepW(W[2]))) {
    Ok = Put(Full, WideRoom, &f, W, (size_t)n);
  } else if (IsLetter(W[0]) && W[1] == ':') {
    uint16_t L = (uint16_t)(W[0] & ~0x20);
    if (IsLetter(Cwd[0]) && Cwd[1] == ':' && (uint16_t)(Cwd[0] & ~0x20) == L) {
      Ok = Put(Full, WideRoom, &f, Cwd, LenW(Cwd));
    } else if (DriveFolder == 0 || !DriveFolder(L, Full, WideRoom) ||
               !(IsLetter(Full[0]) && Full[1] == ':')) {
      uint16_t Root[2] = {L, ':'};
      Ok = Put(Full, WideRoom, &f, Root, 2);
    } else {
      f = LenW(Full);
    }
    Ok = Ok && PutA(Full, WideRoom, &f, "\\") && Put(Full, WideRoom, &f, W + 2, (size_t)n - 2);
  } else if (IsSepW(W[0])) {
    Ok = Put(Full, WideRoom, &f, Cwd, CwdRoot(Cwd)) && Put(Full, WideRoom, &f, W, (size_t)n);
  } else {
    Ok = Put(Full, WideRoom, &f, Cwd, LenW(Cwd)) && PutA(Full, WideRoom, &f, "\\") &&
         Put(Full, WideRoom, &f, W, (size_t)n);
  }
  if (!Ok) return WinPathTooLong;
  return Normalized(Full, Out, OutLen) ? WinPathOk : WinPathTooLong;
}

static int IsSepA(char c) { return c == '/' || c == '\\'; }

size_t WinRootLen(const char* P) {
  if (P[0] == '\\' && P[1] == '\\' && (P[2] == '?' || P[2] == '.') && P[3] == '\\') {
    size_t i = 4;
    if (((P[i] | 0x20) == 'u') && ((P[i + 1] | 0x20) == 'n') && ((P[i + 2] | 0x20) == 'c') &&
        IsSepA(P[i + 3])) {
      i += 4;
      for (int Part = 0; Part < 2; Part++) {
        while (P[i] != 0 && !IsSepA(P[i])) i++;
        if (P[i] == 0) return i;
        i++;
      }
      return i;
    }
    while (P[i] != 0 && !IsSepA(P[i])) i++;
    return P[i] == 0 ? i : i + 1;
  }
  if (IsSepA(P[0]) && IsSepA(P[1])) {
    size_t i = 2;
    for (int Part = 0; Part < 2; Part++) {
      while (P[i] != 0 && !IsSepA(P[i])) i++;
      if (P[i] == 0) return i;
      i++;
    }
    return i;
  }
  if (((P[0] >= 'A' && P[0] <= 'Z') || (P[0] >= 'a' && P[0] <= 'z')) && P[1] == ':')
    return IsSepA(P[2]) ? 3 : 2;
  return IsSepA(P[0]) ? 1 : 0;
}

int WinTypedPathFault(const char* Path, size_t* Bad) {
  size_t i = WinRootLen(Path);
  *Bad = 0;
  while (Path[i] != 0) {
    while (IsSepA(Path[i])) i++;
    size_t Start = i;
    while (Path[i] != 0 && !IsSepA(Path[i])) i++;
    size_t n = i - Start;
    const char* C = Path + Start;
    if (n == 0 || (n == 1 && C[0] == '.') || (n == 2 && C[0] == '.' && C[1] == '.')) continue;
    *Bad = Start;
    if (C[n - 1] == '.' || C[n - 1] == ' ') return WinPathDotSpace;
    // The system reads "CON.txt" and "CON .txt" as CON as well.
    size_t Base = 0;
    while (Base < n && C[Base] != '.') Base++;
    while (Base > 0 && C[Base - 1] == ' ') Base--;
    if (IsDeviceName(C, Base)) return WinPathDevice;
  }
  *Bad = 0;
  return WinPathOk;
}
