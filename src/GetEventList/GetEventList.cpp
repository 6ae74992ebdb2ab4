// SPDX-License-Identifier: GPL-3.0-or-later
// Event lists: a 10-byte header on the 4096-byte scan grid gives the list's
// length and song; the data starts at the "TAKE EVENT LIST " marker (1680 and
// 2480 families) or at the first non-empty 16-byte block (880 family).
#include <stdio.h>
#include <string.h>

#include "ListMode.h"
#include "Console.h"
#include "Damage.h"
#include "ImageRead.h"
#include "OutFiles.h"
#include "OwnFiles.h"
#include "Replace.h"
#include "RunStatus.h"
#include "SongOwner.h"
#include "TakeState.h"
#include "include.h"

#define EventListCap 1000000u

unsigned int Char4_L(const unsigned char* Buffer, unsigned int Offset) {
  unsigned int Val = Buffer[Offset];
  Val |= (unsigned int)Buffer[Offset + 1] << 8;
  Val |= (unsigned int)Buffer[Offset + 2] << 16;
  Val |= (unsigned int)Buffer[Offset + 3] << 24;
  return Val;
}

int IsEventListHeader(const unsigned char* Buffer, const VsModel* m) {
  for (const char* const* Text = m->EventListHeaders; *Text != NULL; Text++)
    if (memcmp(Buffer, *Text, 10) == 0) return 1;
  return 0;
}

static const char EventDataStart[17] = "TAKE EVENT LIST ";

// A list starts a few dozen bytes after its header: the block search first
// looks at this many bytes, which the image window holds already.
#define NearRead 4096u

// 880 family: the first 16-byte block holding a non-zero byte, in blocks
// from From on. A block cut short by the end of the image ends the search.
static int FindFirstNonEmptyBlock(FILE* fin, ImagePos From, ImagePos* DataStart) {
  static unsigned char Block[ImageBlock];
  unsigned int Want = NearRead;
  for (ImagePos Pos = From;; Pos += Want, Want = ImageBlock) {
    unsigned int n = ReadAt(fin, Pos, Block, Want);
    for (unsigned int b = 0; b + 16 <= n; b += 16)
      for (unsigned int i = 0; i < 16; i++)
        if (Block[b + i] != 0) {
          *DataStart = Pos + b;
          return 1;
        }
    if (n < Want) return 0;
  }
}

// A header whose list data the image ends before: the scan stops there.
static void CutByImageEnd(void) {
  Tally.CutShort++;
  NoteRunStatus(RunIncomplete);
}

// The songs whose list this scan wrote: a later list of the song replaces
// it, as the image has it, whatever it lost.
static unsigned char ListWritten[256];

// Whether the event list of song SongNum, FileLen bytes from DataStart, is
// written to NameSt: not into another backup's song folder, and a damaged
// copy not over a list an earlier carve left there. Each refusal gets its line.
static int MayWriteEventList(const char* NameSt, size_t RootLen, int SongNum, ImagePos DataStart,
                             unsigned int FileLen) {
  const char* Why = NULL;
  const int CutShort = DataStart + FileLen > FileSize;
  CopyRecord There;
  if (SongFolderRefused(SongNum))
    Why = "its song folder holds another backup's song";
  else if (!ListWritten[(unsigned char)SongNum] &&
           !CopyMayReplace(NameSt, RootLen, MapLostBytes(DataStart, FileLen), CutShort,
                           StateCopyRecord(NameSt, &There)))
    Why = "this image's copy is damaged and does not replace the list there";
  if (Why == NULL) {
    ListWritten[(unsigned char)SongNum] = 1;
    return 1;
  }
  if (CutShort) NoteCutShort();
  ShowProgress();
  printf("\nEVENTLST file %s not written: %s\n", NameSt, Why);
  return 0;
}

void GetEventLists(FILE* fin, char* OutFilePath, unsigned int VsType) {
  unsigned char Buffer[100];
  char NameSt[PathBufLen];
  const VsModel* m = ModelOf(VsType);
  if (m == NULL) return;

  memset(Buffer, 0, sizeof Buffer);
  memset(ListWritten, 0, sizeof ListWritten);
  rewind(fin);
  for (ImagePos MainStep = m->ScanStart; MainStep < FileSize; MainStep += ScanStep) {
    EndIfInterrupted();
    PrintProgress((unsigned int)MainStep, FileSize, 8);

    const ImagePos H = MainStep;
    if (ReadAt(fin, H, Buffer, 10) < 10) continue;
    if (!IsEventListHeader(Buffer, m)) continue;

    // The bytes after the header text; what the image does not hold reads as 0.
    unsigned int Got = ReadAt(fin, H + 10, Buffer, EventListHeadRead);
    memset(Buffer + Got, 0, EventListHeadRead - Got);
    const unsigned int FileLen = Char4_L(Buffer, m->EventListLengthAt - 10);

    // Step back from where the read stopped by as much as from its full end
    // to the song-number byte: a read cut short by the end of the image
    // lands that much earlier.
    const ImagePos SongAt = H + 10 + Got - (10 + EventListHeadRead + m->SongByteBack);
    unsigned char SongByte = 0;
    ReadAt(fin, SongAt, &SongByte, 1);
    const signed char SongNum = (signed char)SongByte;

    ImagePos DataStart;
    if (InFamily(VsType, Vs880Family)) {
      if (!FindFirstNonEmptyBlock(fin, (SongAt + 1 + 256) & ~(ImagePos)255, &DataStart)) return CutByImageEnd();
    } else {
      // The marker ring is Buffer's first 32 bytes, still holding the 50-byte
      // read: the first windows take in its bytes 17 to 31.
      ImagePos MatchEnd;
      if (!FindInImage(fin, SongAt + 1, Buffer + 17, EventDataStart, 16, &MatchEnd)) return CutByImageEnd();
      DataStart = MatchEnd - 16;
    }

    if (FileLen > EventListCap) {
      // A corrupt length: this list is skipped, the lists after it are not.
      ClearProgress();
      printf("DANGER WILL MARQUOD!!! EVENT LIST OVERFLOW%08lX\n", (unsigned long)FileLen);
      printf("WARNING: the event list of song %d at byte 0x%09llx claims %u bytes, more than an event list "
             "holds: it is skipped\n",
             (int)SongNum, H, FileLen);
      Tally.SkippedLists++;
      NoteRunStatus(RunIncomplete);
      continue;
    }

    const int Said = MakeOrphanFolder(OutFilePath, (int)SongNum, "\n");
    ComposePath(NameSt, "%sSONG%d/%s%s", OutFilePath, (int)SongNum, m->EventListName, m->Extension);
    if (SkipRefusedFolder(NameSt)) continue;
    if (!MayWriteEventList(NameSt, strlen(OutFilePath), SongNum, DataStart, FileLen)) continue;
    // A list already there with exactly these bytes is not written again.
    static unsigned char Bytes[EventListCap];
    if (!ListMode && OwnKindOf(NameSt, OutputRootLen(NameSt)) == OwnRegular &&
        ReadAt(fin, DataStart, Bytes, FileLen) == FileLen &&
        HoldsExactly(NameSt, "EVENTLST output file", Bytes, FileLen)) {
      ShowProgress();
      printf("%sWriting EVENTLST file %s\n", Said ? "" : "\n", NameSt);
      Tally.EventLists++;
      CheckCarvedFile("event list", NameSt, DataStart, FileLen);
      StateNoteFile(fin, NameSt, DataStart, FileLen);
      continue;
    }
    FILE* fout = TryCreateOut(NameSt, "wb", "EVENTLST output file");
    if (fout == NULL) continue;
    ShowProgress();
    printf("%sWriting EVENTLST file %s\n", Said ? "" : "\n", NameSt);
    ImagePos Copied = CopyImageRange(fin, DataStart, FileLen, fout, NameSt);
    CloseOut(fout, NameSt);
    Tally.EventLists++;
    CheckCarvedFile("event list", NameSt, DataStart, Copied);
    StateNoteFile(fin, NameSt, DataStart, Copied);
    if (Copied < FileLen) {
      printf("WARNING: the image ends inside this event list: %s holds %llu of its %u bytes\n",
             NameSt, Copied, FileLen);
      NoteCutShort();
      ListCutShort(NameSt);
    }
  }
  ShowProgress();
  printf("\nEventlist processing finished\n");
}
