// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a part into a file that holds others: in place, or with the bytes
// after its place held in ".discsift-tail" and put back.
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "Console.h"
#include "ImageRead.h"
#include "include.h"
#include "OutFiles.h"
#include "RescueMap.h"
#include "RunStatus.h"
#include "TakeState.h"
#include "TakeTable.h"

// Whether Len bytes of the file NameSt from At are the tail file's first.
static int TailBegins(const char* NameSt, unsigned long long At, unsigned long long Len) {
  FILE* A = TakeOpenIn(NameSt);
  FILE* B = TakeOpenIn(TailPath);
  int Same = A != NULL && B != NULL && SeekTo(A, At) == 0;
  for (unsigned long long Done = 0; Same && Done < Len;) {
    const size_t n = Len - Done < ImageBlock ? (size_t)(Len - Done) : ImageBlock;
    Same = fread(BufA, 1, n, A) == n && fread(BufB, 1, n, B) == n && memcmp(BufA, BufB, n) == 0;
    Done += n;
  }
  if (A != NULL) fclose(A);
  if (B != NULL) fclose(B);
  return Same;
}

// Puts the bytes held in the tail file back after the parts before them,
// and records the file as whole again. 0, and nothing changed, when the
// file does not end as a rewrite leaves it: bytes that are not the tail's
// are never cut.
int RestoreTail(unsigned int f) {
  TakeFile* t = &Files[f];
  char NameSt[PathBufLen];
  FullName(NameSt, t->Name);
  // The parts before the held ones: a part cut short keeps what it holds,
  // anything after a whole part is a tail that was being put back.
  unsigned long long Before = 0;
  unsigned int LastBefore = NoSeg;
  for (unsigned int s = t->Head; s != NoSeg && !Segs[s].Held; s = Segs[s].Next) {
    Before += Segs[s].Length;
    LastBefore = s;
  }
  ImagePos Size = 0;
  TakeSizeOf(NameSt, &Size);
  if (LastBefore != NoSeg && Segs[LastBefore].Kind == SegPending && Size > Before) {
    Segs[LastBefore].Length += Size - Before;
    Before = Size;
  }
  // Only the tail's own first bytes, put back in part, are cut.
  if (Size < Before || Size - Before > t->TailLen || (Size > Before && !TailBegins(NameSt, Before, Size - Before)))
    return 0;
  if (Size != Before) TakeCut(NameSt, Before);
  FILE* fout = TakeOpenOut(NameSt, "ab", "TAKE output file");
  setvbuf(fout, NULL, _IONBF, 0);
  CopyFileBytes(TailPath, 0, t->TailLen, fout, NameSt, NULL);
  CloseOut(fout, NameSt);
  for (unsigned int s = t->Head; s != NoSeg; s = Segs[s].Next) Segs[s].Held = 0;
  t->SpliceOpen = 0;
  char Name[3 * TakeNameMax];
  EscapeName(t->Name, Name);
  RecordFile(f);
  Record("U %s", Name);
  Flush();
  TakeRemove(TailPath);
  return 1;
}

// A rewrite that a run ended in the middle of: the bytes after the part
// being rewritten wait in the tail file.
void FinishSplice(unsigned int f) {
  TakeFile* t = &Files[f];
  int Held = 0;
  for (unsigned int s = t->Head; s != NoSeg; s = Segs[s].Next) Held |= Segs[s].Held;
  ImagePos Size = 0;
  int Whole = 0;
  if (Held && TakeSizeOf(TailPath, &Size) && Size == t->TailLen) {
    TakeHash h;
    HashStart(&h);
    FILE* In = TakeOpenIn(TailPath);
    size_t n;
    while (In != NULL && (n = fread(BufA, 1, ImageBlock, In)) > 0) HashAdd(&h, BufA, n);
    if (In != NULL) fclose(In);
    Whole = HashEnd(&h) == t->TailHash;
  }
  if (Whole && RestoreTail(f)) return;
  char Name[3 * TakeNameMax];
  EscapeName(t->Name, Name);
  if (Held) {
    // The held bytes are gone: the file keeps what it holds, and the discs
    // of the parts they held are named to be carved again.
    ClearProgress();
    for (unsigned int s = t->Head; s != NoSeg; s = Segs[s].Next) {
      if (!Segs[s].Held) continue;
      const unsigned int d = Segs[s].Disc;
      const char* Image = d > 0 && d <= TakeDiscsMax && Discs[d].Image[0] != 0 ? Discs[d].Image : NULL;
      int Named = 0;
      for (unsigned int e = t->Head; e != s; e = Segs[e].Next) Named |= Segs[e].Held && Segs[e].Disc == d;
      if (Named) continue;
      if (Image != NULL)
        printf("WARNING: the end of TAKE file %s%s, kept in %s while it was rewritten, is missing or damaged: "
               "carve %s again to complete the take\n", OutDir, t->Name, TailPath, Image);
      else
        printf("WARNING: the end of TAKE file %s%s, kept in %s while it was rewritten, is missing or damaged: "
               "carve the image of its disc %u again to complete the take\n", OutDir, t->Name, TailPath, d);
    }
    NoteRunStatus(RunIncomplete);
    unsigned int* Link = &t->Head;
    while (*Link != NoSeg && !Segs[*Link].Held) Link = &Segs[*Link].Next;
    FreeList(*Link);
    *Link = NoSeg;
    t->Synced = 0;
    RecordFile(f);
  }
  t->SpliceOpen = 0;
  Record("U %s", Name);
  Flush();
  // The held parts come back with their discs (or the rewrite had not begun).
  TakeRemove(TailPath);
}

// Writes the new part N (image bytes from DataStart) into file f, in place
// of part Old, or, when Old is NoSeg, after part Prev (NoSeg: first).
// Bytes that follow the place are kept in the tail file meanwhile and put
// back after it.
void PlainAppend(FILE* fin, const char* NameSt, ImagePos DataStart, ImagePos Len) {
  FILE* fout = TakeOpenOut(NameSt, "ab", "TAKE output file");
  setvbuf(fout, NULL, _IONBF, 0);
  TakeCopyRange(fin, DataStart, Len, fout, NameSt);
  CloseOut(fout, NameSt);
  if (Interrupted) EndInterrupted(NameSt);
}

// Writes the new part N (image bytes from DataStart) into file f, in place
// of part Old, or, when Old is NoSeg, after part Prev (NoSeg: first).
// Bytes that follow the place are kept in the tail file meanwhile and put
// back after it.
void WritePart(unsigned int f, const char* NameSt, FILE* fin, unsigned int Prev, unsigned int Old,
                      ImagePos DataStart, const TakePartInfo* N, ImagePos H, unsigned long long HeaderHash,
                      unsigned int Disc, char End) {
  TakeFile* t = &Files[f];
  const unsigned long long Size = Bytes(f);
  unsigned long long OldLen = 0;
  unsigned int s = Old;
  if (s != NoSeg) {
    OldLen = Segs[s].Length;
  } else {
    s = NewSeg();
    if (s == NoSeg) {
      StateFull();
      return PlainAppend(fin, NameSt, DataStart, N->Length);
    }
    unsigned int* Link = Prev == NoSeg ? &t->Head : &Segs[Prev].Next;
    Segs[s].Next = *Link;
    *Link = s;
  }
  const unsigned long long At = OffsetOf(f, s);
  Segs[s].Kind = SegPending;
  Segs[s].Disc = Disc;
  Segs[s].H = H;
  Segs[s].HeaderHash = HeaderHash;
  Segs[s].CutByEnd = 0;
  Segs[s].End = EndUnknown;
  const unsigned long long TailAt = At + OldLen, TailLen = Size - TailAt;
  // A part of the same length is written over in place; otherwise the file
  // is cut back to the place (a part cut short is never added to).
  const int InPlace = TailLen > 0 && OldLen == N->Length;
  Segs[s].Length = InPlace ? OldLen : 0;

  if (TailLen > 0 && !InPlace) {
    // The bytes after the place wait in the tail file.
    FILE* Tail = TakeOpenOut(TailPath, "wb", "TAKE state file");
    setvbuf(Tail, NULL, _IONBF, 0);
    TakeHash h;
    HashStart(&h);
    if (CopyFileBytes(NameSt, TailAt, TailLen, Tail, TailPath, &h) != TailLen) {
      printf("ERROR reading TAKE file named %s\n", NameSt);
      NoteRunStatus(RunWriteFailed);
      EndRun();
    }
    // The tail, its folder entry and its record reach the disk before the
    // take file is cut: a power cut then leaves them to put back.
    TakeSync(Tail, TailPath);
    CloseOut(Tail, TailPath);
    t->SpliceOpen = 1;
    t->TailLen = TailLen;
    t->TailHash = HashEnd(&h);
    for (unsigned int g = Segs[s].Next; g != NoSeg; g = Segs[g].Next) Segs[g].Held = 1;
    char Name[3 * TakeNameMax];
    EscapeName(t->Name, Name);
    Record("T %s %llu %016llx", Name, TailLen, t->TailHash);
  }
  RecordFile(f);
  Flush();
  if (t->SpliceOpen) TakeSync(Journal, StatePath);

  FILE* fout;
  if (InPlace) {
    fout = TakeOpenOut(NameSt, "r+b", "TAKE output file");
    SeekTo(fout, At);
  } else {
    if (At < Size) TakeCut(NameSt, At);
    fout = TakeOpenOut(NameSt, "ab", "TAKE output file");
  }
  setvbuf(fout, NULL, _IONBF, 0);
  HashStart(&CurHash);
  ZeroStart(&CurZero);
  Recording = 1;
  Lazy = 0;
  const ImagePos Copied = TakeCopyRange(fin, DataStart, N->Length, fout, NameSt);
  Recording = 0;
  CloseOut(fout, NameSt);

  TakeSeg* g = &Segs[s];
  if (!InPlace) g->Length = Copied;
  if (Copied == N->Length) {
    g->Kind = SegDone;
    g->Hash = HashEnd(&CurHash);
    g->Zero = ZeroEnd(&CurZero);
    g->Lost = N->Lost;
    g->CutByEnd = (char)N->CutByEnd;
    g->End = End;
  }
  RecordFile(f);
  Flush();
  if (t->SpliceOpen) RestoreTail(f);
  if (Interrupted) EndInterrupted(NameSt);
}
