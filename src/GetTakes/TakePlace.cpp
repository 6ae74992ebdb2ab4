// SPDX-License-Identifier: GPL-3.0-or-later
// The decision on a part for a take file that holds others.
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

static TakePartInfo InfoOf(const TakeSeg* g) {
  TakePartInfo i;
  i.Length = g->Length;
  i.Hash = g->Hash;
  i.Lost = g->Lost;
  i.Zero = g->Zero;
  i.CutByEnd = g->CutByEnd;
  return i;
}

int PlaceTake(FILE* fin, const char* NameSt, ImagePos H, const unsigned char* Header, ImagePos DataStart,
              ImagePos DataStop, char End) {
  const int CutByEnd = End == EndCut;
  unsigned int f = StateUsable ? FileFor(NameBelow(NameSt), 1) : NoSeg;
  if (f != NoSeg) SyncFile(f);
  if (f == NoSeg || !StateUsable) {
    if (TakeReadOnly(NameSt)) return -1;
    printf("Writing TAKE file %s\n", NameSt);
    PlainAppend(fin, NameSt, DataStart, DataStop - DataStart);
    return 1;
  }

  TakePartInfo N;
  MeasureImage(fin, DataStart, DataStop, &N);
  if (Interrupted) EndInterrupted(NULL);  // nothing written yet
  N.CutByEnd = CutByEnd;
  const unsigned long long HeaderHash = HashBytes(Header, 48);

  // The same part, known by its header: held whole, cut short, or another
  // version of it from an image of the same disc.
  unsigned int Pend = NoSeg, Other = NoSeg;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next) {
    TakeSeg* g = &Segs[s];
    if (g->Kind == SegForeign || g->H != H || g->HeaderHash != HeaderHash) continue;
    // A fresh carve records no hash (0): the bytes alone decide.
    if (g->Kind != SegDone || g->Length != N.Length || (g->Hash != NoHash && g->Hash != N.Hash)) continue;
    if (FileAgrees(NameSt, OffsetOf(f, s), fin, DataStart, N.Length, 1)) {
      NoteDisc(g->Disc);
      printf("TAKE file %s already holds this take: not written again\n", NameSt);
      return 1;
    }
    if (g->Hash == NoHash) continue;  // another version, or bytes changed: as any other part
    // The file no longer holds what the state says it does there.
    g->Kind = SegForeign;
    g->Disc = 0;
    RecordFile(f);
    Flush();
  }
  for (unsigned int s = Files[f].Head; s != NoSeg && Pend == NoSeg; s = Segs[s].Next) {
    const TakeSeg* g = &Segs[s];
    if (g->Kind == SegForeign || g->H != H || g->HeaderHash != HeaderHash) continue;
    const unsigned long long Common = g->Length < N.Length ? g->Length : N.Length;
    if ((g->Kind == SegPending || Other == NoSeg) &&
        FileAgrees(NameSt, OffsetOf(f, s), fin, DataStart, Common, 0))
      *(g->Kind == SegPending ? &Pend : &Other) = s;
  }
  if (Pend != NoSeg) {
    NoteDisc(Segs[Pend].Disc);
    // The part is cut back and written again: never when what the file
    // holds of it has sectors this image lost (a better image cut it short).
    const unsigned long long Held = Segs[Pend].Length < N.Length ? Segs[Pend].Length : N.Length;
    if (!FileAgrees(NameSt, OffsetOf(f, Pend), fin, DataStart, Held, 2)) {
      printf("TAKE file %s already holds this take, from an image at least as good: not written again\n",
             NameSt);
      return 0;
    }
    if (TakeReadOnly(NameSt)) return -1;
    printf("Completing TAKE file %s, which an earlier run cut short\n", NameSt);
    WritePart(f, NameSt, fin, NoSeg, Pend, DataStart, &N, H, HeaderHash, Segs[Pend].Disc, End);
    return 1;
  }
  if (Other != NoSeg) {
    NoteDisc(Segs[Other].Disc);
    const TakePartInfo Old = InfoOf(&Segs[Other]);
    if (!TakeBetter(&N, &Old)) {
      printf("TAKE file %s already holds this take, from an image at least as good: not written again\n",
             NameSt);
      return 0;
    }
    if (TakeReadOnly(NameSt)) return -1;
    printf("Rewriting TAKE file %s: this image holds more of the take than the one it was carved from\n",
           NameSt);
    WritePart(f, NameSt, fin, NoSeg, Other, DataStart, &N, H, HeaderHash, Segs[Other].Disc, End);
    return 1;
  }

  // Bytes of unknown origin that begin or end with this part: it is there.
  TakeSeg P;
  memset(&P, 0, sizeof P);
  P.Kind = SegDone;
  P.H = H;
  P.HeaderHash = HeaderHash;
  P.Length = N.Length;
  P.Hash = N.Hash;
  P.Lost = N.Lost;
  P.Zero = N.Zero;
  P.CutByEnd = (char)CutByEnd;
  P.End = End;
  unsigned int Last = NoSeg;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next) {
    Last = s;
    const TakeSeg* g = &Segs[s];
    if (g->Kind != SegForeign || g->Length < N.Length) continue;
    const unsigned long long Off = OffsetOf(f, s);
    unsigned long long Within = 0;
    int There = FileAgrees(NameSt, Off, fin, DataStart, N.Length, 1);
    if (!There && g->Length > N.Length) {
      Within = g->Length - N.Length;
      There = FileAgrees(NameSt, Off + Within, fin, DataStart, N.Length, 1);
    }
    if (There) {
      P.Disc = NeedDisc();
      Adopt(f, s, Within, &P);
      printf("TAKE file %s already holds this take: not written again\n", NameSt);
      return 1;
    }
  }
  // Bytes of unknown origin at the end of the file that begin this part:
  // this part, cut short.
  if (Last != NoSeg && Segs[Last].Kind == SegForeign && Segs[Last].Length < N.Length &&
      FileAgrees(NameSt, OffsetOf(f, Last), fin, DataStart, Segs[Last].Length, 1)) {
    if (TakeReadOnly(NameSt)) return -1;
    printf("Completing TAKE file %s, which an earlier run cut short\n", NameSt);
    WritePart(f, NameSt, fin, NoSeg, Last, DataStart, &N, H, HeaderHash, NeedDisc(), End);
    return 1;
  }

  // A part the file does not hold. What the file's parts of other discs
  // are: of unknown origin or end (no state, an older carve), ended at the
  // signature (a whole take, or a take's last part), at the marker.
  const unsigned int Disc = NeedDisc();
  unsigned int Unknown = 0, Whole = NoSeg, Markers = 0;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next) {
    const TakeSeg* g = &Segs[s];
    if (g->Kind == SegForeign || (g->Kind == SegDone && g->Disc != Disc && g->End == EndUnknown)) Unknown = 1;
    if (g->Kind == SegForeign || g->Disc == Disc) continue;
    if (g->End == EndSignature && Whole == NoSeg) Whole = s;
    if (g->End == EndMarker) Markers++;
  }
  // Two parts of other discs that both end a take: a different take of the
  // same number (another backup), never joined to it.
  if (End == EndSignature && Whole != NoSeg) {
    const unsigned int d = Segs[Whole].Disc;
    const char* Image = d <= TakeDiscsMax && Discs[d].Image[0] != 0 ? Discs[d].Image : "an earlier image";
    ClearProgress();
    printf("WARNING: TAKE file %s holds a take of the same number from %s, not this one of %s: not written. "
           "Carve this backup into an output path of its own\n",
           NameSt, Image, RunImage[0] != 0 ? RunImage : "this image");
    NoteRunStatus(RunIncomplete);
    return 0;
  }
  if (TakeReadOnly(NameSt)) return -1;
  if (Unknown) {
    ClearProgress();
    printf("WARNING: TAKE file %s holds bytes with no record of where they came from (a carve by an older "
           "version, a lost take state): this part is added after the parts of the discs carved before\n",
           NameSt);
  }

  // After the parts of this disc and of the discs carved before it, before
  // those of discs carved after it; but a part that ends at the split-file
  // marker goes before the first part of another disc that no such part
  // precedes: the disc that continues the take, carved first.
  unsigned int Prev = NoSeg, CutBefore = NoSeg;
  int Continued = 0;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next)
    if (Segs[s].Kind == SegForeign || Segs[s].Disc <= Disc) Prev = s;
  if (End == EndMarker && Markers > 0 && !Unknown) {
    ClearProgress();
    printf("WARNING: TAKE file %s holds the part of another disc that ends at the split-file marker, as this "
           "one does: their order is not known, this part is added after the parts of the discs carved "
           "before. Carve the discs of the backup in their order into an output path of its own\n",
           NameSt);
    NoteRunStatus(RunIncomplete);
  } else if (End == EndMarker && !Unknown) {
    unsigned int Before = NoSeg;
    for (unsigned int s = Files[f].Head; s != NoSeg; Before = s, s = Segs[s].Next)
      if (Segs[s].Kind != SegForeign && Segs[s].Disc != Disc &&
          (Before == NoSeg || Segs[Before].End != EndMarker)) {
        Continued = Prev != Before;
        Prev = Before;
        break;
      }
  }
  for (unsigned int s = Prev == NoSeg ? NoSeg : Files[f].Head; s != NoSeg; s = Segs[s].Next) {
    if (Segs[s].Kind == SegPending) CutBefore = s;
    if (s == Prev) break;
  }
  const int Later = Prev == NoSeg ? Files[f].Head != NoSeg : Segs[Prev].Next != NoSeg;
  if (Continued)
    printf("Writing TAKE file %s, this disc's part before the part of the disc that continues it\n", NameSt);
  else if (Later)
    printf("Writing TAKE file %s, this disc's part before the part of a disc carved after it\n", NameSt);
  else
    printf("Writing TAKE file %s\n", NameSt);
  if (CutBefore != NoSeg)
    printf("TAKE file %s holds a part that an earlier run cut short: carve its disc again to complete it\n",
           NameSt);
  WritePart(f, NameSt, fin, Prev, NoSeg, DataStart, &N, H, HeaderHash, Disc, End);
  return 1;
}

int TakeFileDiscs(const char* NameSt) {
  if (!StateUsable) return 0;
  const unsigned int f = FileFor(NameBelow(NameSt), 0);
  if (f == NoSeg) return 0;
  unsigned int First = 0, Count = 0;
  for (unsigned int s = Files[f].Head; s != NoSeg; s = Segs[s].Next) {
    const unsigned int d = Segs[s].Disc;
    if (d == 0 || d == First) continue;
    if (First == 0) First = d;
    Count = Count < 2 ? Count + 1 : 2;
  }
  return (int)Count;
}
