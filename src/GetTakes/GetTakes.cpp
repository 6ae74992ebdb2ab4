// SPDX-License-Identifier: GPL-3.0-or-later
// Takes: a 48-byte header on the 4096-byte scan grid, the audio a fixed
// distance after it, up to the next copy of the model's own signature or,
// where the backup continues on another disc, up to the split-file marker.
#include <stdio.h>
#include <string.h>

#include "Console.h"
#include "Damage.h"
#include "ImageRead.h"
#include "ListMode.h"
#include "OutFiles.h"
#include "RunStatus.h"
#include "SongOwner.h"
#include "TakeState.h"
#include "include.h"
#ifdef _WIN32
#include "WinNames.h"
#endif

// A take number is the header's bytes as they stand; on a damaged image
// these would turn it into a path (a folder below the song folder, or a
// name that cannot be opened and would end the run), so they become "_".
// Windows refuses the control bytes in a file name as well.
#ifdef _WIN32
static const char TakeNumUnsafe[] = "/\\:*?\"<>|" ControlBytes;
#else
static const char TakeNumUnsafe[] = "/\\:*?\"<>|";
#endif

// The block that ends a take continued on the next disc of the backup.
static const unsigned char SplitFileMarker[10] = {0x54, 0x44, 0x49, 0x01, 0x50,
                                                  0x01, 0x01, 0x01, 0x01, 0x80};

int FindTakeEnd(FILE* fin, ImagePos DataStart, const unsigned char* Header,
                const char* Signature, ImagePos* DataStop) {
  // The end search's ring still holds the header, so its first windows take
  // in header bytes 43 to 47 before the data's own bytes.
  ImagePos MatchEnd;
  if (FindInImage(fin, DataStart, Header + 43, Signature, 6, &MatchEnd)) {
    // A signature spelt partly by the header bytes leaves no audio.
    *DataStop = MatchEnd - 6 < DataStart ? DataStart : MatchEnd - 6;
    return 1;
  }
  // No signature up to the end of the image: the take goes on on the next
  // disc, and ends at the first 16-byte block that holds the split-file
  // marker. A last block cut short by the end of the image still counts
  // when it holds the whole marker.
  return FindBlockInImage(fin, DataStart, 16, SplitFileMarker, sizeof SplitFileMarker, DataStop);
}

// How a take's part ended: at the signature that follows it, else at the
// split-file marker, unless the image ended first.
static char EndOf(FILE* fin, ImagePos DataStop, const char* Signature, int CutShort) {
  if (CutShort) return EndCut;
  char At[6];
  return ReadAt(fin, DataStop, At, 6) == 6 && memcmp(At, Signature, 6) == 0 ? EndSignature : EndMarker;
}

int IsTakeHeader(const unsigned char* Buffer, const VsModel* m) {
  const unsigned int Len = (unsigned int)strlen(m->TakeHeader);
  return EvalStringMatch(Buffer, 48, Len, m->TakeHeader, Len, m->TakeHeaderMask) == 1;
}

int CopyTakeToEnd(FILE* fin, ImagePos DataStart, const unsigned char* Header, unsigned int VsType,
                  FILE* fout, const char* OutName, ImagePos* DataStop, ImagePos* KnownUpTo,
                  ImagePos* NextHeader) {
  const VsModel* m = ModelOf(VsType);
  const unsigned char* Signature = (const unsigned char*)m->Signature;
  const unsigned int Keep = 5;  // bytes that may begin a signature the next view completes
  const ImagePos Start = m->ScanStart;
  // The first scan position in the data, and whether the copy still tests them.
  ImagePos Grid = DataStart <= Start ? Start : Start + (DataStart - Start + ScanStep - 1) / ScanStep * ScanStep;
  int Looking = 1;
  *NextHeader = 0;
  *KnownUpTo = Grid;

  // The data is searched and written where the image is read into; each
  // view begins with the last Keep bytes of the one before.
  ImagePos Pos = DataStart;      // image position of the view's first byte
  ImagePos Written = DataStart;  // the take file holds the data up to here
  for (;;) {
    if (Interrupted) {
      *DataStop = Written;
      return 0;
    }
    const unsigned char* View;
    const unsigned int n = ViewAt(fin, Pos, Keep + 1, &View);
    const ImagePos Read = Pos + n;  // the data read so far ends here
    int Found = 0;
    ImagePos SigAt = 0;
    // The ring still holds header bytes 43 to 47: a signature they begin
    // ends within the first data bytes and leaves no audio.
    if (Pos == DataStart && FindFromPrefix(Header + 43, View, n, Signature, 6) >= 0) Found = 1, SigAt = DataStart;
    if (!Found) {
      const long Idx = FindBytes(View, n, Signature, 6);
      if (Idx >= 0) Found = 1, SigAt = Pos + (ImagePos)Idx;
    }

    // Scan positions whose 48 bytes lie in the view: the scan need not read them again.
    for (; Looking && Grid + 48 <= Read; Grid += ScanStep) {
      if (Grid < Pos) {
        Looking = 0;  // a header across two views: from here on the scan reads for itself
        break;
      }
      if (IsTakeHeader(View + (Grid - Pos), m)) {
        *NextHeader = Grid;
        Looking = 0;
        *KnownUpTo = Grid + 1;
        break;
      }
      *KnownUpTo = Grid + ScanStep;
    }

    // The data up to the signature, or up to the last bytes of the view,
    // which may begin a signature that the next view completes. A view
    // shorter than asked for ends at the end of the image.
    const int AtEnd = n <= Keep;
    const ImagePos Stop = Found ? SigAt : AtEnd ? Read : Read - Keep;
    if (Stop > Written) {
      WriteOut(fout, View + (Written - Pos), (size_t)(Stop - Written), OutName);
      TakeSeen(View + (Written - Pos), (size_t)(Stop - Written));
      Written = Stop;
    }
    if (Found || AtEnd) {
      *DataStop = Written;
      return Found;
    }
    Pos = Written;
  }
}

// A take with no signature after its data that is not cut short by the
// end of the image ends at the split-file marker: its rest is on the next
// disc. Once its file holds parts of two discs, it is joined.
static void NoteSplitTake(const char* NameSt, int Streamed, int CutShort) {
  const int Discs = TakeFileDiscs(NameSt);
  const int Continues = !Streamed && !CutShort;
  if (Continues && Discs < 2) {
    Tally.TakesWaiting++;
    ListContinues(NameSt);
  }
  else if (Discs >= 2) {
    Tally.TakesJoined++;
    ListJoined(NameSt);
  }
}

void GetTakes(FILE* fin, char* OutFilePath, unsigned int VsType) {
  unsigned char Buffer[48];
  char TakeNum[TakeNumCap + 1];
  char NameSt[PathBufLen];
  const VsModel* m = ModelOf(VsType);
  if (m == NULL) return;
  const unsigned int NumAt = m->TakeNumAt, NumLen = m->TakeNumLen;
  const ImagePos DataOffset = m->TakeDataOffset;
  const char* Signature = m->Signature;

  // Where the image's last signature begins, once a take asks: a take whose
  // data starts at or before it surely ends at a signature, so its file can
  // be opened before the end is found and its data copied as it is searched.
  ImagePos LastSignature = 0;
  int LastSignatureKnown = 0, HasSignature = 0;
  // What the last streamed copy learned: the scan positions from KnownFrom
  // up to KnownUpTo hold no header, except NextHeader.
  ImagePos KnownFrom = 0, KnownUpTo = 0, NextHeader = 0;

  // What the take files already hold, from earlier runs into this path, is
  // in the take state, opened before the song list.
  if (Interrupted) EndInterrupted(NULL);

  rewind(fin);
  for (ImagePos MainStep = m->ScanStart; MainStep < FileSize;) {
    if (Interrupted) EndInterrupted(NULL);
    PrintProgress((unsigned int)MainStep, FileSize, 9);
    const ImagePos H = MainStep;
    MainStep += ScanStep;

    if (H >= KnownFrom && H < KnownUpTo && H != NextHeader) continue;
    // A header cut short by the end of the image is no header.
    if (ReadAt(fin, H, Buffer, 48) < 48 || !IsTakeHeader(Buffer, m)) continue;
    ShowProgress();
    printf("\nTAKE FILE found, preparing to write\n");

    memcpy(TakeNum, Buffer + NumAt, NumLen);
    TakeNum[NumLen] = 0;
    for (unsigned int i = 0; TakeNum[i] != 0; i++)
      if (strchr(TakeNumUnsafe, TakeNum[i]) != NULL) TakeNum[i] = '_';
    unsigned char SongByte = 0;
    ReadAt(fin, H - m->SongByteBack, &SongByte, 1);
    const signed char SongNum = (signed char)SongByte;
    const ImagePos DataStart = H + DataOffset;

    if (!LastSignatureKnown) {
      HasSignature = FindLastInImage(fin, Signature, 6, &LastSignature);
      LastSignatureKnown = 1;
    }
    const int Streamed = HasSignature && LastSignature >= DataStart;
    ImagePos DataStop = 0;
    // Neither end mark before the end of the image (a rip that stopped, a
    // copy cut short): the take is written as far as the image goes.
    const int CutShort = !Streamed && !FindTakeEnd(fin, DataStart, Buffer, Signature, &DataStop);
    if (CutShort) DataStop = DataStart < FileSize ? FileSize : DataStart;

#ifdef _WIN32
    // Bytes from 0x80 up as Windows-1252, whatever the system's code page.
    char TakeText[WinNameLen];
    WinText1252(TakeNum, TakeText);
#else
    const char* TakeText = TakeNum;
#endif
    MakeOrphanFolder(OutFilePath, (int)SongNum, "");
    ComposePath(NameSt, "%sSONG%d/%s%s%s", OutFilePath, (int)SongNum, m->TakePrefix,
                TakeText, m->Extension);
    if (SkipRefusedFolder(NameSt)) continue;
    if (SongFolderRefused(SongNum)) {
      printf("TAKE file %s not written: its song folder holds another backup's song\n", NameSt);
      continue;
    }
    // A link or something not a regular file where the take goes (or a song
    // folder that is one): never written through; the carve goes on.
    if (TakeRefused(NameSt, "TAKE output file")) {
      KnownUpTo = 0;
      continue;
    }
    if (!TakeFileIsFresh(NameSt)) {
      // The file holds parts already: the part goes in by what they are.
      if (Streamed) FindTakeEnd(fin, DataStart, Buffer, Signature, &DataStop);
      const int Placed =
          PlaceTake(fin, NameSt, H, Buffer, DataStart, DataStop, EndOf(fin, DataStop, Signature, CutShort));
      if (Placed > 0) {
        Tally.Takes++;
        Tally.TakeBytes += DataStop - DataStart;
        NoteSplitTake(NameSt, Streamed, CutShort);
        CheckCarvedFile("take", NameSt, DataStart, DataStop - DataStart);
        if (CutShort) TakeCutShort(NameSt, DataStop - DataStart);
      } else if (Placed == 0) {
        NoteHeldBytes(DataStart, DataStop - DataStart);  // the take file holds them from an earlier run
      }
      KnownUpTo = 0;
      continue;
    }
    if (TakeReadOnly(NameSt)) {
      KnownUpTo = 0;
      continue;
    }
    FILE* fout = TakeOpenOut(NameSt, "ab", "TAKE output file");
    // The data goes out in the large blocks it is copied in.
    setvbuf(fout, NULL, _IONBF, 0);
    printf("Writing TAKE file %s\n", NameSt);
    TakeWriteBegin(NameSt, H, Buffer);
    if (Streamed) {
      // The scan positions between the header and the data, tested while
      // the image window still holds them (the copy moves it on). When it
      // holds them all, they join what the copy learns of the data.
      ImagePos GapHeader = 0;
      int GapKnown = 1;
      for (ImagePos G = H + ScanStep; G < DataStart && G < FileSize; G += ScanStep) {
        unsigned char Gap[48];
        if (!HeldInWindow(fin, G, 48)) {
          GapKnown = 0;
          break;
        }
        if (ReadAt(fin, G, Gap, 48) == 48 && IsTakeHeader(Gap, m)) {
          GapHeader = G;
          break;
        }
      }
      CopyTakeToEnd(fin, DataStart, Buffer, VsType, fout, NameSt, &DataStop, &KnownUpTo, &NextHeader);
      KnownFrom = GapKnown ? H + ScanStep : DataStart;
      if (GapKnown && GapHeader != 0) {
        NextHeader = GapHeader;
        KnownUpTo = GapHeader + 1;
      }
    } else {
      TakeCopyRange(fin, DataStart, DataStop - DataStart, fout, NameSt);
      KnownUpTo = 0;
    }
    CloseOut(fout, NameSt);
    Tally.Takes++;
    Tally.TakeBytes += DataStop - DataStart;
    TakeWriteEnd(DataStart, DataStop, EndOf(fin, DataStop, Signature, CutShort));
    if (Interrupted) EndInterrupted(NameSt);
    NoteSplitTake(NameSt, Streamed, CutShort);
    CheckCarvedFile("take", NameSt, DataStart, DataStop - DataStart);
    if (CutShort) TakeCutShort(NameSt, DataStop - DataStart);
  }
}
