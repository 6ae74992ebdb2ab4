// SPDX-License-Identifier: GPL-3.0-or-later
// The report file of a carve.
#include "RunReport.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Damage.h"
#include "ListMode.h"
#include "OutFiles.h"
#include "OwnFiles.h"
#include "RunStatus.h"

// Kept until ReportForget. An empty ImageName or Drive leaves its line out of the report, and
// snprintf cuts longer values to fit.
static char ImageName[PathBufLen];
static unsigned long long ImageSize;
static char Drive[8];
static char RipLine[256];

void ReportImage(const char* Name, unsigned long long Size) {
  snprintf(ImageName, sizeof ImageName, "%s", Name);
  ImageSize = Size;
}

void ReportDisc(const char* DriveArg, const char* Line) {
  snprintf(Drive, sizeof Drive, "%s", DriveArg);
  snprintf(RipLine, sizeof RipLine, "%s", Line);
}

void ReportForget(void) {
  ImageName[0] = 0;
  Drive[0] = 0;
  RipLine[0] = 0;
  ListForget();
}

// The time of the run; SOURCE_DATE_EPOCH, when set, for a report that must
// read the same each time.
static void WhenLine(char* Out, size_t Cap) {
  // SOURCE_DATE_EPOCH is read as decimal seconds and printed in UTC; text that is not a number
  // gives 0. Without it, local time is used.
  time_t Now = time(NULL);
  const char* Fixed = getenv("SOURCE_DATE_EPOCH");
  if (Fixed != NULL && *Fixed != 0) Now = (time_t)strtoll(Fixed, NULL, 10);
  struct tm* t = Fixed != NULL && *Fixed != 0 ? gmtime(&Now) : localtime(&Now);
  if (t == NULL || strftime(Out, Cap, "%Y-%m-%d %H:%M:%S", t) == 0) snprintf(Out, Cap, "(time unknown)");
}

int WriteRunReport(int Status, const char* Meaning) {
  const char* Root = OutputRootPath();
  if (Root == NULL) return 0;
  char Path[PathBufLen];
  const int n = snprintf(Path, sizeof Path, "%s%s", Root, ReportFileName);
  // Only the report's own name is chosen, so everything before it is the root.
  const size_t RootLen = strlen(Root);
  // Opened for appending, so each run adds its block after those of earlier runs. A path too long
  // for the buffer is reported as ENAMETOOLONG.
  FILE* f = n > 0 && n < (int)sizeof Path ? OwnOpen(Path, RootLen, "ab") : NULL;
  if (f == NULL) {
    SayReason("write the report", Path, n > 0 && n < (int)sizeof Path ? errno : ENAMETOOLONG);
    return -1;
  }
  char When[64];
  WhenLine(When, sizeof When);
  fprintf(f, "discsift %s, run of %s\n", DISCSIFT_VERSION, When);
  if (Drive[0] != 0) fprintf(f, "drive: %s; %s\n", Drive, RipLine);
  if (ImageName[0] != 0) {
    fprintf(f, "image: %s, %llu bytes", ImageName, ImageSize);
    const char* Map = DamageMapName();
    if (Map != NULL)
      fprintf(f, ", map %s\n", Map);
    else
      fputs(", no map\n", f);
  }
  ListReport(f, Root);
  fprintf(f, "exit status %d: %s\n\n", Status, Meaning);
  // errno is cleared so that Err holds only what the flush set. EIO stands in when neither the
  // flush nor the close set errno.
  errno = 0;
  const int Bad = fflush(f) != 0 || ferror(f);
  const int Err = errno;
  if (fclose(f) != 0 || Bad) {
    SayReason("write the report", Path, Err != 0 ? Err : errno != 0 ? errno : EIO);
    return -1;
  }
  return 0;
}
