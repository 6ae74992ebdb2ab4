// SPDX-License-Identifier: GPL-3.0-or-later
// The disc-mode rip: the drive opened and its TOC read, the rescue of the
// whole disc into an image, and what becomes of that image after the carve.
#include "cdtoimg.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "Console.h"
#include "OwnFiles.h"
#include "OwnPath.h"
#include "RunStatus.h"

BOOL read_cd_to_image(char drive_letter, const char* file_pathname,
                      unsigned long data_buffer_size) {
  memset(&LastRip, 0, sizeof LastRip);
  HANDLE hVolume = open_volume(drive_letter);
  if (hVolume == INVALID_HANDLE_VALUE) return 0;

  BOOL success = 0;
  unsigned char n_tracks = 0;
  unsigned int n_sectors = 0;

  printf("\n");
  BOOL ready = verified_test_unit_ready3(hVolume);
  printf("\n");
  if (!ready) {
    printf("Drive is not ready!\n");
    printf("Aborting process.\n");
  } else if (!verified_read_TOC(hVolume, data_buffer_size)) {
    printf("Could not read TOC!\n");
    printf("Aborting process.\n");
  } else if (!find_leadout_from_TOC(data_buf, n_tracks, n_sectors)) {
    printf("Could not find lead-out entry in TOC to determine total sectors on CD!\n");
    printf("Aborting process.\n");
  } else {
    printf("Total user tracks : %u\n", (unsigned int)n_tracks);
    printf("Total sectors     : %u\n\n", n_sectors);
    // The TOC is still in data_buf: the rescue names the disc by it.
    success = rescue_disc(hVolume, file_pathname, data_buffer_size, n_sectors);
  }

  CloseHandle(hVolume);
  return success;
}

char* disc_mode_rip(char drive_letter, char* iso_name) {
  // Ctrl-C ends the current command, not the run: the map is written and
  // the image kept. The handlers before the rip come back after it.
  void (*OldInt)(int) = signal(SIGINT, SIG_DFL);
  void (*OldTerm)(int) = signal(SIGTERM, SIG_DFL);
  CatchInterrupts();
  if (read_cd_to_image(drive_letter, iso_name, DATA_BUF_SIZE)) {
    ClearProgress();
    printf("Process finished.");
  } else {
    NoteRunStatus(RunNothingCarved);  // a rip that failed part-way has noted more
  }
  signal(SIGINT, OldInt);
  signal(SIGTERM, OldTerm);
  if (LastRip.Interrupted) return NULL;
  if (!LastRip.ImageMade) {
    // No rip began: what lies under the image's name is no image of this disc.
    printf("Input .iso or .hex File Not Found\n");
    return NULL;
  }
  return LastRip.Kept ? LastRip.ImageName : iso_name;
}

void disc_mode_end(const char* iso_name) {
  if (!LastRip.Kept) {
    printf("\nDeleting temporary cd.hex file\n");
    // Only an image this run made: a rip that never began leaves the
    // folder as it was.
    if (LastRip.ImageMade) OwnRemove(iso_name, FolderLenOf(iso_name));
    return;
  }
  unsigned int NotRead = LastRip.Unreadable + LastRip.NotTried;
  printf("\n");
  if (LastRip.Complete)
    printf("The rescue is complete: every sector of the disc has been read.\n");
  else if (LastRip.Interrupted)
    printf("The rip was interrupted. Sectors not read: %u\n", NotRead);
  else if (LastRip.Stopped)
    printf("The rip was cut short. Sectors not read: %u\n", NotRead);
  else
    printf("The disc is damaged. Unreadable sectors: %u, zero-filled in the image\n", NotRead);
  printf("Image kept as %s\n", LastRip.ImageName);
  if (LastRip.MapName[0] != 0) printf("Map kept as %s\n", LastRip.MapName);
  if (!LastRip.Complete) printf("Run discsift again with this disc to retry the sectors not read.\n");
}
