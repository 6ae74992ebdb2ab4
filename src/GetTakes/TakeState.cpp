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

void TakeStateOpen(FILE* fin, const char* OutFilePath) {
  memset(FileSlot, 0, sizeof FileSlot);
  SegsUsed = FilesUsed = LastDisc = 0;
  memset(Discs, 0, sizeof Discs);
  FreeSegs = NoSeg;
  StateFileReset();
  StateUsable = 1;
  Recording = 0;
  RunDisc = 0;
  strcpy(OutDir, OutFilePath);
  ComposePath(StatePath, "%s%s", OutFilePath, StateFileName);
  ComposePath(TailPath, "%s%s", OutFilePath, TailFileName);

  unsigned char First[SectorLen];
  unsigned int n = ReadAt(fin, 0, First, SectorLen);
  ImageDiscId = HashBytes(First, n);
  ImageSize = FileSize;

  LoadState();
  int Splice = 0;
  for (unsigned int f = 0; f < FilesUsed; f++)
    if (Files[f].SpliceOpen) {
      FinishSplice(f);
      Splice = 1;
    }
  if (!Splice) RemovePath(TailPath);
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
