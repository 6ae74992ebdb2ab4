// SPDX-License-Identifier: GPL-3.0-or-later
// The decision to enter the guided run.
#include "GuidedStart.h"

#include <string.h>

// Whether argv[From] on are all image paths: three or more characters, no
// option (Explorer hands dropped files over as their full paths).
static int OnlyImages(int argc, char** argv, int From) {
  for (int i = From; i < argc; i++)
    if (strlen(argv[i]) < 3 || argv[i][0] == '-') return 0;
  return 1;
}

int EntersGuidedRun(int argc, char** argv, int OwnWindow, int* FirstImage) {
  *FirstImage = argc;
  // "--guided", alone or followed by images, as dropped ones are.
  if (argc >= 2 && strcmp(argv[1], "--guided") == 0) {
    if (!OnlyImages(argc, argv, 2)) return 0;
    if (argc > 2) *FirstImage = 2;
    return 1;
  }
  if (!OwnWindow || !OnlyImages(argc, argv, 1)) return 0;
  *FirstImage = 1;
  return 1;
}
