// SPDX-License-Identifier: GPL-3.0-or-later
// The take state of an output path: opened, closed, and the end of an
// interrupted run (format and rules in TakeState.h).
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

// The sector that names the disc: the first, or when a map marks any of
// its bytes lost (zero-filled, alike on every disc of a set), the first
// wholly rescued one.
static ImagePos NamingSector(void) {
  ImagePos At = 0;
  MapRange Lost;
  while (At + SectorLen <= FileSize && LostBytes(At, At + SectorLen) > 0) {
    if (NextLost(At, &Lost) && Lost.Pos <= At && Lost.Size > SectorLen)
      At = Lost.Pos + Lost.Size >= FileSize ? FileSize : (Lost.Pos + Lost.Size) / SectorLen * SectorLen;
    else
      At += SectorLen;
  }
  return At + SectorLen <= FileSize ? At : 0;
}

void TakeStateOpen(FILE* fin, const char* OutFilePath, const char* ImageName) {
  memset(FileSlot, 0, sizeof FileSlot);
  SegsUsed = FilesUsed = LastDisc = 0;
  memset(Discs, 0, sizeof Discs);
  FreeSegs = NoSeg;
  StateFileReset();
  StateUsable = 1;
  Recording = Lazy = 0;
  RunDisc = 0;
  strcpy(OutDir, OutFilePath);
  ComposePath(StatePath, "%s%s", OutFilePath, StateFileName);
  ComposePath(TailPath, "%s%s", OutFilePath, TailFileName);
  // Something planted where the state or its tail is kept is never read
  // or written through, and no take is written without the state.
  if (TakeRefused(StatePath, "TAKE state file") || TakeRefused(TailPath, "TAKE state file")) EndRun();
  // A state copied back read-only with the folder: nothing is carved
  // before it is writable again, as nothing is without it.
  if (TakeStateReadOnly()) EndRun();

  WrittenUsed = 0;
  if (strlen(ImageName) < ImageNameMax)
    strcpy(RunImage, ImageName);
  else
    RunImage[0] = 0;

  unsigned char First[SectorLen];
  const ImagePos Naming = NamingSector();
  unsigned int n = ReadAt(fin, Naming, First, SectorLen);
  ImageDiscId = HashBytes(First, n);
  if (Naming > 0) ImageDiscId ^= (unsigned long long)Naming * 0x9E3779B97F4A7C15ull;
  ImageSize = FileSize;

  LoadState();
  int Splice = 0;
  for (unsigned int f = 0; f < FilesUsed; f++)
    if (Files[f].SpliceOpen) {
      FinishSplice(f);
      Splice = 1;
    }
  if (!Splice) TakeRemove(TailPath);
}

void TakeStateClose(void) {
  Flush();
  if (Journal != NULL) fclose(Journal);
  Journal = NULL;
}

void EndInterrupted(const char* NameSt) {
  ShowProgress();  // the message begins on a new line below the last position
  if (NameSt != NULL) {
    printf("\nTAKE file %s is cut short: the run was interrupted. Run it again to complete the take\n", NameSt);
    Tally.CutShort++;
  } else {
    printf("\nThe run was interrupted. Run it again to carve the rest\n");
  }
  TakeStateClose();
  NoteRunStatus(RunIncomplete);
  EndRun();
}
