// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the take state: its tables and the functions its files share
// (format and rules in TakeState.h).
#ifndef DISCSIFT_TAKETABLE_H
#define DISCSIFT_TAKETABLE_H

#include <stddef.h>
#include <stdio.h>

#include "ImageRead.h"
#include "NonPosix.h"
#include "OutFiles.h"
#include "TakeState.h"

#define SectorLen 2048u

// Counts the bytes of a part that lie in sectors holding only zeros, as its
// bytes go by.
struct ZeroCount {
  unsigned long long Zero;
  unsigned int InSector;  // bytes of the current sector seen
  int SectorZero;         // all of them zero
};
int AllZero(const unsigned char* p, size_t Len);
void ZeroStart(ZeroCount* z);
void ZeroAdd(ZeroCount* z, const unsigned char* p, size_t Len);
unsigned long long ZeroEnd(const ZeroCount* z);

#define StateFileName ".discsift-takes"
#define TailFileName ".discsift-tail"
#define StateFirstLine "discsift take state 1"
#define TakeNameMax 48        // a take file's name below the output path: at most 23 characters
#define TakeSegsMax 65536u    // parts of all take files
#define TakeFilesMax 32768u
#define TakeFileSlots 65536u  // name lookup table, twice the files
#define TakeDiscsMax 4096u
#define NoSeg 0xFFFFFFFFu

enum { SegDone = 'C', SegPending = 'I', SegForeign = 'F' };

struct TakeSeg {
  unsigned long long H, HeaderHash, Length, Hash, Lost, Zero;
  unsigned int Next;  // the file's next part, or NoSeg
  unsigned int Disc;  // 1, 2, ...; 0 for bytes of unknown origin
  char Kind;          // SegDone, SegPending or SegForeign
  char CutByEnd;
  char Held;  // in the tail file while an earlier part is rewritten
};

struct TakeFile {
  char Name[TakeNameMax];
  unsigned int Head;  // its first part
  char Synced;        // compared with the file on disk in this run
  char SpliceOpen;    // its tail is held in the tail file
  unsigned long long TailLen, TailHash;
};

struct TakeDisc {
  unsigned long long DiscId, Size;
  int Known;
};

// The tables (TakeTable.cpp).
extern TakeSeg Segs[TakeSegsMax];
extern unsigned int SegsUsed, FreeSegs;
extern TakeFile Files[TakeFilesMax];
extern unsigned int FilesUsed;
extern unsigned int FileSlot[TakeFileSlots];  // file index + 1, 0 when empty
extern TakeDisc Discs[TakeDiscsMax + 1];      // by number; 0 is no disc
extern unsigned int LastDisc;                 // the highest disc number recorded

extern char OutDir[PathBufLen];
extern char StatePath[PathBufLen], TailPath[PathBufLen];
extern FILE* Journal;
extern int JournalValid;  // the state file exists and begins with StateFirstLine
extern int StateUsable;   // takes are recorded (the tables have room, the file can be written)
extern unsigned long long ImageDiscId, ImageSize;
extern unsigned int RunDisc;  // the disc this image is, once known (0: not yet)

// The take being written by the fresh path.
extern int Recording;
extern unsigned int CurFile, CurSeg;
extern TakeHash CurHash;
extern ZeroCount CurZero;

extern unsigned char BufA[ImageBlock], BufB[ImageBlock];

void StateOff(const char* Why);
void StateFull(void);
unsigned int NewSeg(void);
void FreeList(unsigned int s);
unsigned int NameSlot(const char* Name);
unsigned int FileFor(const char* Name, int Make);
unsigned long long OffsetOf(unsigned int f, unsigned int Seg);
unsigned long long Bytes(unsigned int f);
void NoteDisc(unsigned int Disc);
unsigned int NeedDisc(void);

// The state file (TakeStateFile.cpp).
void EscapeName(const char* Name, char* Out);
int UnescapeName(const char* In, char* Name);
void Flush(void);
void Record(const char* Fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void RecordFile(unsigned int f);
void LoadState(void);
void StateFileReset(void);

// The bytes of parts (TakeBytes.cpp).
void FullName(char* Out, const char* Name);
int FileAgrees(const char* NameSt, unsigned long long FileAt, FILE* fin, ImagePos ImageAt,
               unsigned long long Len, int Exact);
unsigned long long CopyFileBytes(const char* From, unsigned long long FromAt, unsigned long long Len,
                                 FILE* fout, const char* OutName, TakeHash* h);
void MeasureImage(FILE* fin, ImagePos From, ImagePos To, TakePartInfo* N);

// Bytes of unknown origin (TakeUnknown.cpp).
void SyncFile(unsigned int f);
void Adopt(unsigned int f, unsigned int s, unsigned long long Off, const TakeSeg* P);

// Writing among other parts, the held tail (TakeTail.cpp).
void RestoreTail(unsigned int f);
void FinishSplice(unsigned int f);
void PlainAppend(FILE* fin, const char* NameSt, ImagePos DataStart, ImagePos Len);
void WritePart(unsigned int f, const char* NameSt, FILE* fin, unsigned int Prev, unsigned int Old,
               ImagePos DataStart, const TakePartInfo* N, ImagePos H, unsigned long long HeaderHash,
               unsigned int Disc);

const char* NameBelow(const char* NameSt);

#endif
