// SPDX-License-Identifier: GPL-3.0-or-later
// Output paths and checked output files.
#include "OutFiles.h"

#include <stdarg.h>
#include <stdlib.h>

void ComposePath(char* NameSt, const char* Fmt, ...) {
  va_list Args;
  va_start(Args, Fmt);
  int n = vsnprintf(NameSt, PathBufLen, Fmt, Args);
  va_end(Args);
  if (n < 0 || n >= PathBufLen) {
    printf("ERROR output file name longer than %d characters: %s...\n", PathBufLen - 1, NameSt);
    exit(0);
  }
}

FILE* CreateOut(const char* NameSt, const char* Mode, const char* What) {
  FILE* fout = fopen(NameSt, Mode);
  if (fout == NULL) {
    printf("ERROR creating %s named %s\n", What, NameSt);
    exit(0);
  }
  return fout;
}

static void WriteFailed(const char* OutName) {
  printf("ERROR writing output file named %s - the disk may be full\n", OutName);
  exit(0);
}

void WriteOut(FILE* fout, const void* Buf, size_t Len, const char* OutName) {
  if (Len != 0 && fwrite(Buf, 1, Len, fout) != Len) WriteFailed(OutName);
}

void CloseOut(FILE* fout, const char* OutName) {
  int Bad = fflush(fout) != 0 || ferror(fout);
  if (fclose(fout) != 0 || Bad) WriteFailed(OutName);
}
