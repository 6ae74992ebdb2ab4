// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the image, recognising the recorder that wrote it, and running the
// three extractors on it in order.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "Console.h"
#include "Damage.h"
#include "ImageFormats.h"
#include "ImageRead.h"
#include "OutFiles.h"
#include "RunStatus.h"
#include "include.h"
#include "TakeState.h"
#include "ListMode.h"
#include "RunReport.h"

unsigned int FileSize;

// End position of the image, kept whole so that an image of 4 GiB or more
// can be refused instead of measured modulo 2^32.
static ImagePos ImageEnd;

void fsize(FILE* file) {
  // A container's image measures its data track's user data.
  ImageEnd = ImageViewOf(file) ? ImageViewSize() : EndPos(file);
  FileSize = (unsigned int)ImageEnd;
}

unsigned int EvalStringMatch(const unsigned char* SR, unsigned int BufLen,
                             unsigned int SRIndex, const char* StToFind,
                             unsigned int StLen, const char* MaskSt) {
  unsigned int j = (SRIndex + BufLen - StLen) % BufLen;
  for (unsigned int k = 0; k < StLen; k++) {
    unsigned char Want = (unsigned char)StToFind[k];
    if (MaskSt[k] == '1' && SR[j] != Want) return 0;
    if (MaskSt[k] == '2' && SR[j] == Want) return 0;
    if (++j == BufLen) j = 0;
  }
  return 1;
}

// Position of the first non-zero byte of the image, or 0 with *Found clear
// when the image holds nothing but zero bytes.
static ImagePos FirstNonZero(FILE* fin, int* Found) {
  static unsigned char Block[1 << 16];
  ImagePos Pos = 0;
  *Found = 0;
  for (;;) {
    EndIfInterrupted();
    unsigned int n = ReadAt(fin, Pos, Block, sizeof Block);
    for (unsigned int i = 0; i < n; i++)
      if (Block[i] != 0) {
        *Found = 1;
        return Pos + i;
      }
    if (n < sizeof Block) return 0;
    Pos += n;
  }
}

void StartStrip(char* InFileName, char* OutFilePath) {
  static char StreamBuf[1 << 16];
  // Ctrl-C ends the carve between writes, naming a take it cut short.
  CatchInterrupts();
  FILE* fin = OpenPath(InFileName, "rb");
  int Err = errno;
  // A folder opens as a stream on some systems, but holds no image.
  if (fin != NULL && IsFolder(fin)) {
    fclose(fin);
    fin = NULL;
    Err = EISDIR;
  }
  if (fin == NULL) {
    printf("Input .iso or .hex File Not Found\n");
    // A rip that failed (nothing carved so far) has said why already, and
    // left no image.
    if (RunStatus() != RunNothingCarved) SayReason("open", InFileName, Err);
    NoteRunStatus(RunNothingCarved);
    return;
  }
  NameImage(InFileName);
  setvbuf(fin, StreamBuf, _IOFBF, sizeof StreamBuf);
  if (!OpenImageFormat(fin, InFileName)) {
    fclose(fin);
    return;
  }
  fsize(fin);
  if (ImageEnd > 0xFFFFFFFFull) {
    printf("Input file %s is %llu bytes: images of 4 GiB or more are not supported\n",
           InFileName, ImageEnd);
    NoteRunStatus(RunNothingCarved);
    CloseImageFormat();
    fclose(fin);
    return;
  }
  OpenImageWindow(fin);
  printf("size = %09x\n", FileSize);
  printf("\n\n\n%s Input File Found - Now Stripping Roland FileSystem\n\n", InFileName);
  OpenDamageMap(ImageMapBase(InFileName), FileSize);
  ReportImage(InFileName, FileSize);
  rewind(fin);

  int Found;
  ImagePos First = FirstNonZero(fin, &Found);
  if (!Found) {
    printf("This is not a valid roland backup file - No Data\n");
    NoteRunStatus(RunNothingCarved);
    CloseDamageReport(InFileName);
    CloseImageWindow();
    CloseImageFormat();
    fclose(fin);
    return;
  }

  // The signature: up to six bytes, stopping after a line feed or at the end.
  // Read like every other read of the image, so that an unreadable sector
  // here is reported rather than taken for a short text.
  char TypeVS[7];
  unsigned int SigLen = ReadAt(fin, First, TypeVS, 6);
  TypeVS[SigLen] = 0;
  char* LineFeed = (char*)memchr(TypeVS, '\n', SigLen);
  if (LineFeed != NULL) LineFeed[1] = 0;

  // The rows in their order; no two signatures are alike.
  unsigned char FileType = VsUnknown;
  for (unsigned int i = 0; i < ModelCount; i++)
    if (strcmp(TypeVS, Models[i].Signature) == 0) {
      printf("%s", Models[i].Message);
      ListModel(Models[i].Message);
      FileType = Models[i].VsType;
      break;
    }
  // A lost first sector takes the signature with it; the takes still say
  // which recorder wrote them.
  if (FileType == VsUnknown && MayRecogniseFromTakes(fin, First)) {
    FileType = RecogniseFromTakes(fin);
    const VsModel* m = ModelOf(FileType);
    if (m != NULL) {
      printf("WARNING: no model signature: the backup was recognised from its takes: the first sector of the "
             "backup is lost\n");
      printf("%s", m->Message);
      ListModel(m->Message);
      NoteRunStatus(RunIncomplete);
    }
  }
  if (FileType == VsUnknown) {
    printf("This is not a valid roland backup file\n");
    NoteRunStatus(RunNothingCarved);
  }

  if (FileType != VsUnknown) {
    SetOutputRoot(OutFilePath);
    TakeStateOpen(fin, OutFilePath, InFileName);
    MakeSongFiles(fin, OutFilePath, FileType);
    GetEventLists(fin, OutFilePath, FileType);
    GetTakes(fin, OutFilePath, FileType);
    TakeStateClose();
    ReportLostRanges(FileType);
    CarveLostAudio(fin, OutFilePath, FileType);
  }
  ClearProgress();
  printf("All Files processed, Come Back Soon!!!!\n");
  CloseDamageReport(InFileName);
  CloseImageWindow();
  CloseImageFormat();
  fclose(fin);
}
