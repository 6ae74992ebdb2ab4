// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows command line, split as UTF-8, and the typed paths checked.
#ifdef _WIN32
#include "WinArgs.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "../CmdLine.h"
#include "../WinPath.h"
#include "Console.h"
#include "RunStatus.h"

// The longest command line is 32767 units; UTF-8 takes at most 3 bytes for each.
static char Buf[3 * 32768 + 64];
static char* Args[16384];

static void Refuse(int Status) {
  NoteRunStatus(Status);
  EndRun();
}

static void Banner(void) {
  BufferConsole();
  printf("Discsift version %s\n", DISCSIFT_VERSION);
}

static void CheckTyped(const char* Path, int Status) {
  size_t Bad;
  int r = WinTypedPathFault(Path, &Bad);
  if (r == WinPathOk) return;
  size_t n = Bad;
  while (Path[n] != 0 && Path[n] != '/' && Path[n] != '\\') n++;
  Banner();
  if (r == WinPathDevice)
    printf("Path %s cannot be used: %.*s is the name of a Windows device\n", Path, (int)(n - Bad),
           Path + Bad);
  else
    printf("Path %s cannot be used: Windows drops the dot or space that ends %.*s\n", Path,
           (int)(n - Bad), Path + Bad);
  Refuse(Status);
}

void WindowsArguments(int* argc, char*** argv) {
  int n, Bad;
  int r = SplitCommandLine((const uint16_t*)GetCommandLineW(), Buf, sizeof Buf, Args,
                           (int)(sizeof Args / sizeof Args[0]), &n, &Bad);
  if (r != CmdLineOk) {
    Banner();
    if (r == CmdLineOpenQuote)
      printf("Argument %d holds a double quote that is never closed: no Windows path holds one\n",
             Bad);
    else if (r == CmdLineSurrogate)
      printf("Argument %d is not text: it holds half of a UTF-16 character pair\n", Bad);
    else
      printf("The command line is too long\n");
    Refuse(RunNothingCarved);
  }
  *argc = n;
  *argv = Args;
  if (n >= 2 && strlen(Args[1]) >= 3) CheckTyped(Args[1], RunNothingCarved);
  if (n == 3) CheckTyped(Args[2], RunWriteFailed);
}

#endif
