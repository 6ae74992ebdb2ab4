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
// Whether every 2048-byte sector of File equals Image's or holds only zeros.
int SectorsCovered(const unsigned char* File, const unsigned char* Image, size_t Len);
void ZeroStart(ZeroCount* z);
void ZeroAdd(ZeroCount* z, const unsigned char* p, size_t Len);
unsigned long long ZeroEnd(const ZeroCount* z);

#define StateFileName ".discsift-takes"
#define TailFileName ".discsift-tail"
#define StateFirstLine "discsift take state 2"
#define StateFirstLine1 "discsift take state 1"
#define ImageNameMax 512
#define TakeNameMax 48        // a take file's name below the output path: at most 23 characters
#define TakeSegsMax 65536u    // parts of all take files
#define TakeFilesMax 32768u
#define TakeFileSlots 65536u  // name lookup table, twice the files
#define TakeDiscsMax 4096u
#define NoSeg 0xFFFFFFFFu
#define NoHash 0ull  // a part's hash not computed (a fresh carve's)
#define PartMax (1ull << 48)  // no part is longer
#define WrittenMax 1024u      // song records and event lists: two a song

enum { SegDone = 'C', SegPending = 'I', SegForeign = 'F' };

struct TakeSeg {
  unsigned long long H, HeaderHash, Length, Hash, Lost, Zero;
  unsigned int Next;  // the file's next part, or NoSeg
  unsigned int Disc;  // 1, 2, ...; 0 for bytes of unknown origin
  char Kind;          // SegDone, SegPending or SegForeign
  char CutByEnd;
  char End;   // EndSignature, EndMarker, EndCut or EndUnknown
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
  char Image[ImageNameMax];  // the image's name as given ("" not known)
};

// A song record or event list written into the output path.
struct WrittenFile {
  char Name[TakeNameMax];
  unsigned int Disc;
  unsigned long long Length, Hash, Lost;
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
extern char RunImage[ImageNameMax];
extern unsigned int RunDisc;  // the disc this image is, once known (0: not yet)

// The take being written by the fresh path.
extern int Recording;
extern int Lazy;  // the fresh path: the part's length and zeros, not its hash
extern unsigned int CurFile, CurSeg;
extern TakeHash CurHash;
extern ZeroCount CurZero;

extern WrittenFile Written[WrittenMax];
extern unsigned int WrittenUsed;

extern unsigned char BufA[ImageBlock], BufB[ImageBlock];

void StateFull(void);
unsigned int NewSeg(void);
void FreeList(unsigned int s);
int IsTakeName(const char* Name);
int IsWrittenName(const char* Name);
void NoteWritten(const WrittenFile* w);
unsigned int NameSlot(const char* Name);
unsigned int FileFor(const char* Name, int Make);
unsigned long long OffsetOf(unsigned int f, unsigned int Seg);
unsigned long long Bytes(unsigned int f);
void NoteDisc(unsigned int Disc);
unsigned int NeedDisc(void);

// The state file (TakeStateFile.cpp).
void EscapeName(const char* Name, char* Out);
int UnescapeName(const char* In, char* Name);
int UnescapeTo(const char* In, char* Name, unsigned int Max);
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
int RestoreTail(unsigned int f);
void FinishSplice(unsigned int f);
void PlainAppend(FILE* fin, const char* NameSt, ImagePos DataStart, ImagePos Len);
void WritePart(unsigned int f, const char* NameSt, FILE* fin, unsigned int Prev, unsigned int Old,
               ImagePos DataStart, const TakePartInfo* N, ImagePos H, unsigned long long HeaderHash,
               unsigned int Disc, char End);

const char* NameBelow(const char* NameSt);

// The own files below the output path (TakeFiles.cpp; TakeOpenOut and
// TakeRefused in TakeState.h). A failed cut or sync ends the run as for any
// output file.
FILE* TakeOpenIn(const char* Path);
int TakeSizeOf(const char* Path, ImagePos* Size);
void TakeCut(const char* Path, ImagePos Len);
void TakeRemove(const char* Path);
// Brings the open file f's bytes and the folder entry of Path to the disk.
void TakeSync(FILE* f, const char* Path);

#endif
