// SPDX-License-Identifier: GPL-3.0-or-later
// The decision to enter the guided run.
#include "GuidedStart.h"

#include <string.h>

int EntersGuidedRun(int argc, char** argv, int OwnWindow, int* FirstImage) {
  *FirstImage = argc;
  if (argc == 2 && strcmp(argv[1], "--guided") == 0) return 1;
  if (!OwnWindow) return 0;
  // Explorer hands dropped files over as their full paths.
  for (int i = 1; i < argc; i++)
    if (strlen(argv[i]) < 3 || argv[i][0] == '-') return 0;
  *FirstImage = 1;
  return 1;
}
