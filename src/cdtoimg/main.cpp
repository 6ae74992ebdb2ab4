// SPDX-License-Identifier: GPL-3.0-or-later
// Discsift: rips a Roland VS backup CD into an image, or carves an image
// into one folder per song. The first argument picks the job by its length.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Console.h"
#ifdef _WIN32
#include "ConsoleWindow.h"
#include "win/ConsoleOut.h"
#include "win/WinArgs.h"
#endif
#include "OutFiles.h"
#include "RunStatus.h"
#include "cdtoimg.h"
#include "include.h"

void usage() {
  printf("\nUsage: Discsift [filename.iso (output path)] or [drive letter] (output path)\n");
}

static void PrintHelp(void) {
  fputs(
      "Usage: discsift IMAGE [OUTPUT]\n"
      "  or:  discsift DRIVE [OUTPUT]\n"
      "Rescue the songs of a Roland VS-series recorder from one of its backup CDs.\n"
      "\n"
      "IMAGE is an image of the backup disc: any file name of three or more\n"
      "characters (write ./--help for a file that is named --help). DRIVE is one\n"
#ifdef _WIN32
      "or two characters, of which the first is the drive letter of the CD drive\n"
      "as Explorer shows it (E or E:). The disc is first copied into cd.hex in the\n"
      "working folder, which is then carved and deleted.\n"
#else
      "or two characters, of which the first is the letter of the CD drive (E or E:);\n"
      "on Linux the letters D to Z name /dev/sr0 to /dev/sr22 and a digit N names\n"
      "/dev/srN. The disc is first copied into cd.hex in the working folder, which\n"
      "is then carved and deleted.\n"
#endif
      "\n"
      "OUTPUT is the folder that receives the songs, the working folder when it is\n"
      "not given. Its levels are created from the fourth character on: a first\n"
      "folder of one or two characters is never created, so write ./ab rather than\n"
      "ab. Each song gets a folder SONGn holding its record SONG.VRx, a text file\n"
      "named after the song, its event list EVENTLST.VRx and its takes TAKEnnnn.VRx\n"
      "or TKnnnnnn.VR1 (the extension names the model). Take files are appended to.\n"
      "\n"
      "Exit status:\n"
      " 0  complete: everything found was carved (a disc read whole)\n"
      " 1  nothing carved: no image, not a backup, or no usable drive\n"
      " 2  incomplete: unreadable sectors, an image cut short, or interrupted\n"
      " 3  an output file or folder could not be written\n"
      "Where several apply, the highest is the status.\n"
      "\n"
#ifdef _WIN32
      "Quote a path that holds a space: \"C:\\Users\\me\\VS Songs\". Read more in\n"
      "README.txt beside discsift.exe.\n",
#else
      "Read more in the README, or with 'man discsift'.\n",
#endif
      stdout);
}

static void PrintVersion(void) {
  printf("discsift %s\n"
         "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n",
         DISCSIFT_VERSION);
}

int main(int argc, char** argv) {
  char OutPath[PathBufLen];
  char IsoName[7] = "cd.hex";  // the ripped disc, in the working folder

#ifdef _WIN32
  // UTF-8 to a console as UTF-16 (first: its end comes last).
  StartConsoleSink();
  // Started from Explorer: the window would close with the program, before
  // its last lines could be read.
  if (OwnConsoleWindow()) atexit(WaitForEnter);
  WindowsArguments(&argc, &argv);
#endif

  // As GNU programs do; a file of that name is still reachable as ./--help.
  if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0)) {
    if (argv[1][2] == 'h')
      PrintHelp();
    else
      PrintVersion();
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : RunWriteFailed;
  }

  BufferConsole();
  printf("Discsift version %s\n", DISCSIFT_VERSION);
  if (argc < 2) {
    printf("No Valid drive letter or file name specified\n");
    usage();
    NoteRunStatus(RunNothingCarved);
    EndRun();
  }

  OutPath[0] = 0;
  if (argc == 3) {
    unsigned int n = (unsigned int)strlen(argv[2]);
    int HasSep = n > 0 && (argv[2][n - 1] == '/' || argv[2][n - 1] == '\\');
    if (n + (HasSep ? 0 : 1) > PathBufLen - 1) {
      printf("Output path is too long: at most %d bytes are supported\n", PathBufLen - 1);
      NoteRunStatus(RunWriteFailed);
      EndRun();
    }
    strcpy(OutPath, argv[2]);
    if (!HasSep) {
      OutPath[n++] = '/';
      OutPath[n] = 0;
    }
    // Create each directory level, shortest first; the first three
    // characters (a drive prefix such as C:\) are never a level of their own.
    for (unsigned int j = 3; j < n; j++) {
      if (OutPath[j] != '/' && OutPath[j] != '\\') continue;
      char Save = OutPath[j + 1];
      OutPath[j + 1] = 0;
      MakeFolder(OutPath, "Unable to create subdirectory named %s.. already exists?\n");
      OutPath[j + 1] = Save;
    }
  }

  if (strlen(argv[1]) >= 3) {
    StartStrip(argv[1], OutPath);
    EndRun();
  }

  // Disc mode: rip the drive into IsoName, carve it, delete it. An old
  // image is deleted first, so a failed rip never carves a stale one, and
  // so is its map, which would misreport the new image's damage.
  char IsoMapName[12];
  snprintf(IsoMapName, sizeof IsoMapName, "%s.map", IsoName);
  RemovePath(IsoName);
  RemovePath(IsoMapName);
  printf("\nStarting Strip process - need to create .hex\n\n");
  // The buffer starts on a page boundary inside its block: the kernel then
  // moves the drive's data straight into it, not through a bounce buffer.
  unsigned char* DataBlock = (unsigned char*)malloc(DATA_BUF_SIZE + DATA_BUF_ALIGN);
  data_buf = DataBlock == NULL ? NULL
                               : (unsigned char*)(((uintptr_t)DataBlock + DATA_BUF_ALIGN - 1) &
                                                  ~(uintptr_t)(DATA_BUF_ALIGN - 1));
  if (data_buf == NULL) {
    printf("Could not allocate the %u-byte transfer buffer: the disc is not read\n", DATA_BUF_SIZE);
    NoteRunStatus(RunNothingCarved);
    EndRun();
  }
  // The image to carve: IsoName, or the kept image of a damaged disc.
  char* Image = disc_mode_rip(argv[1][0], IsoName);
  if (Image != NULL) StartStrip(Image, OutPath);
  disc_mode_end(IsoName);
  free(DataBlock);
  EndRun();
}
