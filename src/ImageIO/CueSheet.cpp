// SPDX-License-Identifier: GPL-3.0-or-later
// Cue sheets: a text naming the data file (FILE, relative to the cue
// sheet's folder), its tracks (TRACK nn MODE1/2352 ...) and where each
// starts (INDEX 01 mm:ss:ff, in sectors of the file). The first data track
// is carved.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <errno.h>
#include <string.h>

#include "CdSector.h"
#include "ImageFormats.h"
#include "OutFiles.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The next token of Line from *At: a word, or a quoted text without its
// quotes. 0 when the line holds no more.
static int Token(const char* Line, size_t* At, char* Out, size_t OutLen) {
  size_t i = *At, n = 0;
  while (Line[i] == ' ' || Line[i] == '\t') i++;
  if (Line[i] == 0) return 0;
  const char End = Line[i] == '"' ? '"' : 0;
  if (End) i++;
  while (Line[i] != 0 && (End ? Line[i] != End : Line[i] != ' ' && Line[i] != '\t')) {
    if (n + 1 < OutLen) Out[n++] = Line[i];
    i++;
  }
  if (End && Line[i] == End) i++;
  Out[n] = 0;
  *At = i;
  return 1;
}

static int SameWord(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (toupper((unsigned char)*a) != toupper((unsigned char)*b)) return 0;
  return *a == *b;
}

// The sector size and layout of a TRACK's mode; 0 for audio and the like.
static int CueMode(const char* Mode, unsigned int* Size, int* Layout) {
  if (SameWord(Mode, "MODE1/2048") || SameWord(Mode, "MODE2/2048"))
    *Size = 2048, *Layout = Cooked2048;
  else if (SameWord(Mode, "MODE1/2352") || SameWord(Mode, "MODE2/2352"))
    *Size = 2352, *Layout = RawSync;
  else if (SameWord(Mode, "MODE2/2336"))
    *Size = 2336, *Layout = Mode2Bare;
  else
    return 0;
  return 1;
}

// mm:ss:ff as sectors; -1 when it is not one.
static long Frames(const char* t) {
  int m, s, f;
  char Rest;
  if (sscanf(t, "%d:%d:%d%c", &m, &s, &f, &Rest) != 3 || m < 0 || s < 0 || s > 59 || f < 0 || f > 74) return -1;
  return (m * 60L + s) * 75 + f;
}

// Opens the data file for reading: a regular file only, so that a FIFO
// or a device named in a cue sheet cannot hold the run.
static FILE* OpenDataFile(const char* Path, char* Why, size_t WhyLen) {
#ifndef _WIN32
  const int Fd = open(Path, O_RDONLY | O_NONBLOCK);
  struct stat St;
  if (Fd < 0) {
    snprintf(Why, WhyLen, "its data file %s cannot be opened: %s", Path, strerror(errno));
    return NULL;
  }
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    close(Fd);
    snprintf(Why, WhyLen, "its data file %s is not a regular file", Path);
    return NULL;
  }
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(Fd, "rb");
  if (f == NULL) close(Fd);
#else
  FILE* f = OpenPath(Path, "rb");
  if (f != NULL && IsFolder(f)) {
    fclose(f);
    snprintf(Why, WhyLen, "its data file %s is not a regular file", Path);
    return NULL;
  }
#endif
  if (f == NULL) snprintf(Why, WhyLen, "its data file %s cannot be opened: %s", Path, strerror(errno));
  return f;
}

static int EndsInCue(const char* Name) {
  const size_t n = strlen(Name);
  return n >= 4 && SameWord(Name + n - 4, ".cue");
}

int FindCueTrack(FILE* f, const char* CueName, const unsigned char* Head, unsigned int HeadLen, DataTrack* t,
                 char* DataName, size_t DataNameLen, FILE** Data, char* Why, size_t WhyLen) {
  (void)f;
  if (memchr(Head, 0, HeadLen) != NULL) {
    if (!EndsInCue(CueName)) return 0;
    snprintf(Why, WhyLen, "it is named as a cue sheet, but is not a text");
    return -1;
  }
  char File[PathBufLen] = "", DataFile[PathBufLen] = "";
  long Start = -1, End = -1;  // the data track's INDEX 01, and the next track's first index in its file
  int InData = 0, After = 0, Files = 0;
  unsigned int Size = 0;
  int Layout = 0;
  char Line[PathBufLen + 64], Word[PathBufLen];
  for (unsigned int At = 0; At < HeadLen;) {
    unsigned int n = 0;
    while (At < HeadLen && Head[At] != '\n' && Head[At] != '\r') {
      if (n + 1 < sizeof Line) Line[n++] = (char)Head[At];
      At++;
    }
    while (At < HeadLen && (Head[At] == '\n' || Head[At] == '\r')) At++;
    Line[n] = 0;
    size_t i = 0;
    if (!Token(Line, &i, Word, sizeof Word)) continue;
    if (SameWord(Word, "FILE")) {
      Token(Line, &i, File, sizeof File);
      Files++;
      if (InData) After = 1;  // the data track ends with its file
    } else if (SameWord(Word, "TRACK") && Files != 0) {
      char Mode[64] = "";
      Token(Line, &i, Word, sizeof Word);
      Token(Line, &i, Mode, sizeof Mode);
      if (InData) {
        After = 1;
      } else if (CueMode(Mode, &Size, &Layout)) {
        InData = 1;
        snprintf(DataFile, sizeof DataFile, "%s", File);
      }
    } else if (SameWord(Word, "INDEX") && InData) {
      char Num[16] = "", Time[32] = "";
      Token(Line, &i, Num, sizeof Num);
      Token(Line, &i, Time, sizeof Time);
      const long Fr = Frames(Time);
      if (Fr < 0) {
        snprintf(Why, WhyLen, "its INDEX line \"%s\" holds no time mm:ss:ff", Line);
        return -1;
      }
      if (!After && atoi(Num) == 1 && Start < 0) Start = Fr;
      if (After && End < 0 && strcmp(File, DataFile) == 0) End = Fr;
    }
    if (After && (End >= 0 || strcmp(File, DataFile) != 0)) break;
  }
  if (Files == 0) {
    if (!EndsInCue(CueName)) return 0;
    snprintf(Why, WhyLen, "it is named as a cue sheet, but names no FILE");
    return -1;
  }
  if (HeadLen == 1u << 16) {
    snprintf(Why, WhyLen, "the cue sheet is longer than 64 KiB");
    return -1;
  }
  if (!InData || Start < 0) {
    snprintf(Why, WhyLen, "its cue sheet names no data track (MODE1 or MODE2) with an INDEX 01");
    return -1;
  }

  // The data file lies in the cue sheet's folder; either slash separates.
  for (char* p = DataFile; *p; p++)
    if (*p == '\\' || *p == '/') *p = '/';
  size_t Dir = strlen(CueName);
  while (Dir > 0 && CueName[Dir - 1] != '/' && CueName[Dir - 1] != '\\') Dir--;
  const int Absolute = DataFile[0] == '/' || (DataFile[0] != 0 && DataFile[1] == ':');
  const int w = Absolute ? snprintf(DataName, DataNameLen, "%s", DataFile)
                         : snprintf(DataName, DataNameLen, "%.*s%s", (int)Dir, CueName, DataFile);
  if (w < 0 || (size_t)w >= DataNameLen) {
    snprintf(Why, WhyLen, "the path of its data file is too long");
    return -1;
  }
  *Data = OpenDataFile(DataName, Why, WhyLen);
  if (*Data == NULL) return -1;
  const ImagePos FileLen = EndPos(*Data);
  const ImagePos From = (ImagePos)Start * Size;
  ImagePos To = End >= 0 ? (ImagePos)End * Size : FileLen;
  if (To > FileLen) To = FileLen;
  if (From > To) {
    fclose(*Data);
    *Data = NULL;
    snprintf(Why, WhyLen, "its data track starts past the end of %s", DataName);
    return -1;
  }
  t->Origin = From;
  t->Sectors = (To - From) / Size;
  t->Tail = (unsigned int)((To - From) % Size);
  t->SectorSize = Size;
  t->Layout = Layout;
  t->Kind = "cue sheet";
  return 1;
}
