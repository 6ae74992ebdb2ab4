// SPDX-License-Identifier: GPL-3.0-or-later
// Discsift: rips a Roland VS backup CD into an image, or carves an image
// into one folder per song. The first argument picks the job by its length.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Console.h"
#include "Guided.h"
#include "ListMode.h"
#include "GuidedStart.h"
#ifdef _WIN32
#include "ConsoleWindow.h"
#include "win/ConsoleOut.h"
#include "win/WinArgs.h"
#endif
#include "Options.h"
#include "OutFiles.h"
#include "OutLevels.h"
#include "RunReport.h"
#include "RunStatus.h"
#include "rescue.h"
#include "cdtoimg.h"
#include "include.h"

void usage() {
  printf("\nUsage: Discsift [filename.iso (output path)] or [drive letter] (output path)\n");
}

static void PrintHelp(void) {
  fputs(
      "Usage: discsift [OPTION]... IMAGE [OUTPUT]\n"
      "  or:  discsift [OPTION]... DRIVE [OUTPUT]\n"
      "Rescue the songs of a Roland VS-series recorder from one of its backup CDs.\n"
      "\n"
      "IMAGE is an image of the backup disc: any file name of three or more\n"
#ifdef _WIN32
      "characters. DRIVE is one or two characters, of which the first is the\n"
      "drive letter of the CD drive as Explorer shows it (E or E:). The disc is\n"
      "first copied into cd.hex in the working folder (a file of that name is\n"
      "replaced), which is then carved and deleted. Images may be plain (.iso,\n"
      ".hex), raw sectors of 2352 or 2448 bytes (.bin, .img, .mdf), a cue sheet\n"
      "(.cue) or a Nero .nrg.\n"
#else
      "characters. DRIVE is one or two characters, of which the first is the\n"
      "letter of the CD drive (E or E:); on Linux the letters D to Z name /dev/sr0\n"
      "to /dev/sr22 and a digit N names /dev/srN. The disc is first copied into\n"
      "cd.hex in the working folder (a file of that name is replaced), which is\n"
      "then carved and deleted. Images may be plain (.iso, .hex), raw sectors of\n"
      "2352 or 2448 bytes (.bin, .img, .mdf), a cue sheet (.cue) or a Nero .nrg.\n"
#endif
      "\n"
      "OUTPUT is the folder that receives the songs, the working folder when it is\n"
      "not given; its missing levels are created, and those a run leaves empty\n"
      "are removed again. Put a name with spaces in quotes: \"My Backup.iso\".\n"
      "Each song gets a folder SONGn holding its record SONG.VRx, a text file\n"
      "named after the song, its event list EVENTLST.VRx and its takes TAKEnnnn.VRx\n"
      "or TKnnnnnn.VR1 (the extension names the model). A song folder that holds\n"
      "another backup's song of that number is left alone, and a damaged copy\n"
      "never replaces a file that is there already.\n"
      "\n"
      "Options (anywhere before --; a file named like one is ./-name):\n"
      "  -h, -?, --help   show this help and exit\n"
      "  -V, --version    show the version and exit\n"
      "  -q, --quiet      leave out the progress lines (those ending in a carriage\n"
      "                   return); every other line stays\n"
      "  --list           list what the image holds, one record per line, and\n"
      "                   write nothing (see the manual page for the format)\n"
      "  --guided         ask for the disc and the folder, then carve each disc of\n"
      "                   the backup into that folder (given alone, or followed\n"
      "                   by the images of the discs: then only the folder)\n"
      "  --               what follows is the image or drive and the output path\n"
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

// The line after the banner when the command line holds more than the
// image (or drive) and the output path.
static void TooManyArguments(void) {
  printf("Too many arguments: give an image file or a drive, and an output path;\n"
         "a name with spaces must be put in quotes, as in \"My Backup.iso\"\n");
  usage();
}

int main(int argc, char** argv) {
  char OutPath[PathBufLen];
  char IsoName[7] = "cd.hex";  // the ripped disc, in the working folder

#ifdef _WIN32
  // UTF-8 to a console as UTF-16 (first: its end comes last).
  StartConsoleSink();
  const int OwnWindow = OwnConsoleWindow();
  WindowsArguments(&argc, &argv);
#else
  const int OwnWindow = 0;
#endif
  // Started from the desktop, or with --guided: the questions, then the
  // plain runs as child processes.
  int FirstImage;
  if (EntersGuidedRun(argc, argv, OwnWindow, &FirstImage))
    return GuidedRun(argv + FirstImage, argc - FirstImage, OwnWindow);
#ifdef _WIN32
  // Started from Explorer: the window would close with the program, before
  // its last lines could be read.
  if (OwnWindow) atexit(WaitForEnter);
#endif

  CmdLine Cmd;
  ParseCmdLine(argc, argv, &Cmd);
  if (Cmd.Unknown != NULL) {
    fprintf(stderr, "discsift: unknown option '%s'\nTry 'discsift --help' for more information.\n", Cmd.Unknown);
    return RunNothingCarved;
  }
  if (Cmd.Set[OptGuided] && !Cmd.Set[OptHelp] && !Cmd.Set[OptVersion]) {
    // The guided run asks for everything itself, or takes images alone.
    fprintf(stderr, "discsift: --guided takes no other argument than image paths\nTry 'discsift --help' for more information.\n");
    return RunNothingCarved;
  }
  if (Cmd.Set[OptHelp] || Cmd.Set[OptVersion]) {
    if (Cmd.Set[OptHelp])
      PrintHelp();
    else
      PrintVersion();
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : RunWriteFailed;
  }

  if (Cmd.Set[OptList]) {
    // The listing: an image only, no output path, nothing written.
    if (Cmd.PositionalCount != 1) {
      fprintf(stderr, "discsift: --list takes one image and no output path\n"
                      "Try 'discsift --help' for more information.\n");
      return RunNothingCarved;
    }
    if (IsDriveArgument(Cmd.Positional[0])) {
      fprintf(stderr, "discsift: --list reads an image, not a drive: carve the disc, or rip it into an image "
                      "first\n");
      return RunNothingCarved;
    }
    QuietConsole();
    ListStart();
    strcpy(OutPath, ListRoot);
    StartStrip((char*)Cmd.Positional[0], OutPath);
    EndRun();
  }
  if (Cmd.Set[OptQuiet]) QuietConsole();
  BufferConsole();
  printf("Discsift version %s\n", DISCSIFT_VERSION);
  if (Cmd.PositionalCount < 1) {
    printf("No Valid drive letter or file name specified\n");
    usage();
    NoteRunStatus(RunNothingCarved);
    EndRun();
  }
  // An output path split by an unquoted space would be taken in part, or
  // the songs carved elsewhere: nothing is done.
  if (Cmd.PositionalCount > 2) {
    TooManyArguments();
    NoteRunStatus(RunNothingCarved);
    EndRun();
  }
  const char* Source = Cmd.Positional[0];
  const char* OutArg = Cmd.PositionalCount == 2 ? Cmd.Positional[1] : NULL;
  // An empty output path (a script's unset variable) would be the root.
  if (OutArg != NULL && OutArg[0] == 0) {
    printf("Output path is empty: name a folder, or give none for the working folder\n");
    NoteRunStatus(RunNothingCarved);
    EndRun();
  }

  OutPath[0] = 0;
  if (OutArg != NULL) {
    unsigned int n = (unsigned int)strlen(OutArg);
    int HasSep = OutArg[n - 1] == '/' || OutArg[n - 1] == '\\';
    if (n + (HasSep ? 0 : 1) > PathBufLen - 1) {
      printf("Output path is too long: at most %d bytes are supported\n", PathBufLen - 1);
      NoteRunStatus(RunWriteFailed);
      EndRun();
    }
    strcpy(OutPath, OutArg);
    if (!HasSep) {
      OutPath[n++] = '/';
      OutPath[n] = 0;
    }
    // Create each directory level, shortest first. A root (C:\, and on
    // Windows \\server\share\ or \\?\C:\ too) is never made; the levels
    // that end within the first three characters (ab/) only when missing.
    for (unsigned int j = 0; j < n; j++) {
      if (OutPath[j] != '/' && OutPath[j] != '\\') continue;
      const int Rule = OutLevelRule(OutPath, j, OutLevelWinRoots);
      if (Rule == LevelNever) continue;
      char Save = OutPath[j + 1];
      OutPath[j + 1] = 0;
      if (Rule == LevelAttempt || !FolderExists(OutPath))
        MakeFolder(OutPath, "Unable to create subdirectory named %s.. already exists?\n");
      OutPath[j + 1] = Save;
    }
  }

  if (!IsDriveArgument(Source)) {
    StartStrip((char*)Source, OutPath);
    EndRun();
  }

  // Disc mode: rip the drive into IsoName, carve it, delete it. An old
  // image and its map go only once the drive is ready and the rip begins.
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
  char* Image = disc_mode_rip(Source[0], IsoName);
  if (Image != NULL) {
    char Rip[256];
    if (LastRip.Kept)
      snprintf(Rip, sizeof Rip, "rip %s: %u sectors unreadable, %u not tried; image kept as %.80s, map %.80s",
               LastRip.Complete ? "complete" : "incomplete", LastRip.Unreadable, LastRip.NotTried,
               LastRip.ImageName, LastRip.MapName);
    else
      snprintf(Rip, sizeof Rip, "rip complete: %u sectors, image %s deleted after the carve", LastRip.Sectors,
               IsoName);
    ReportDisc(Source, Rip);
    StartStrip(Image, OutPath);
  }
  disc_mode_end(IsoName);
  free(DataBlock);
  EndRun();
}
