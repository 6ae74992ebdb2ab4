// SPDX-License-Identifier: GPL-3.0-or-later
// The audio of takes whose header lay in unreadable sectors: with the
// header go the take's number and song, but its audio is intact up to the
// next end signature. Bytes there that no carved file holds are written to
// a file of their own in LOST, named by their position in the image.
#include <stdio.h>
#include <string.h>

#include "Damage.h"
#include "ImageRead.h"
#include "OutFiles.h"
#include "RunStatus.h"
#include "include.h"

void CarveLostAudio(FILE* fin, char* OutFilePath, unsigned int VsType) {
  const VsModel* m = ModelOf(VsType);
  if (m == NULL) return;
  char NameSt[PathBufLen];
  int FolderTried = 0;
  ImagePos A, B, H;
  for (ImagePos Pos = 0; NextLostHeader(VsType, Pos, &A, &B, &H); Pos = B) {
    // The audio of a take whose header was at H, or what follows the
    // lost bytes when they reach past its start.
    ImagePos From = H + m->TakeDataOffset;
    if (From < B) From = B;
    if (From >= FileSize) continue;
    // The header's last bytes start the end search's ring: here they are lost.
    static const unsigned char NoHeader[48] = {0};
    ImagePos Stop;
    if (!FindTakeEnd(fin, From, NoHeader, m->Signature, &Stop)) Stop = FileSize;
    if (Stop <= From || HeldByCarvedFiles(From, Stop) != 0) continue;

    if (!FolderTried) {
      ComposePath(NameSt, "%sLOST", OutFilePath);
      MakeFolder(NameSt, "Unable to create subdirectory named %s.. already exists?\n");
      FolderTried = 1;
    }
    ComposePath(NameSt, "%sLOST/0x%09llx%s", OutFilePath, From, m->Extension);
    FILE* fout = CreateOut(NameSt, "wb", "LOST output file");
    const ImagePos Copied = CopyImageRange(fin, From, Stop - From, fout, NameSt);
    CloseOut(fout, NameSt);
    printf("WARNING: %s holds image bytes 0x%09llx to 0x%09llx: the audio of a take whose header, number and "
           "song were lost\n",
           NameSt, From, Stop - 1);
    Tally.LostFiles++;
    NoteRunStatus(RunIncomplete);
    CheckCarvedFile("take audio", NameSt, From, Copied);
  }
}
