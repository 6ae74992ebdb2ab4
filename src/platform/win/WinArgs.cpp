// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows command line, split as UTF-8, and the typed paths checked.
#ifdef _WIN32
#include "WinArgs.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "../CmdLine.h"
#include "../../cdtoimg/Options.h"
#include "../Utf.h"
#include "../WinPath.h"
#include "Console.h"
#include "RunStatus.h"

// The longest command line is 32767 units; UTF-8 takes at most 3 bytes for each.
static char Buf[3 * 32768 + 64];
static char* Args[16384];

static int IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The current folder of drive X: (X: itself when the system knows none),
// in UTF-8.
static char* DriveFolder(char* Drive) {
  static wchar_t Wide[32768];
  static char Folder[3 * 32768];
  wchar_t Name[3] = {(wchar_t)Drive[0], L':', 0};
  DWORD n = GetFullPathNameW(Name, sizeof Wide / sizeof Wide[0], Wide, NULL);
  if (n == 0 || n >= sizeof Wide / sizeof Wide[0]) return Drive;
  if (Utf16ToUtf8((const uint16_t*)Wide, n, Folder, sizeof Folder) < 0) return Drive;
  return Folder;
}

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
  // The image or drive and the output path wherever options stand among
  // them, as the option table sorts them.
  CmdLine Cmd;
  ParseCmdLine(n, Args, &Cmd);
  char* In = NULL;
  int Out = -1;
  for (int i = 1; i < n; i++) {
    if (Cmd.PositionalCount >= 1 && Args[i] == Cmd.Positional[0]) In = Args[i];
    if (Cmd.PositionalCount == 2 && Args[i] == Cmd.Positional[1]) Out = i;
  }
  // E:\ and E:/, as users write a drive, name drive E as E and E: do.
  if (In != NULL && IsLetter(In[0]) && In[1] == ':' && (In[2] == '\\' || In[2] == '/') && In[3] == 0)
    In[2] = 0;
  if (In != NULL && strlen(In) >= 3) CheckTyped(In, RunNothingCarved);
  if (Out >= 0) {
    CheckTyped(Args[Out], RunWriteFailed);
    // A bare X: is that drive's current folder, as cmd means it: the
    // folder is named in full, so that every path composed from it stays
    // there (X:/SONG1 would be the drive's top folder).
    if (IsLetter(Args[Out][0]) && Args[Out][1] == ':' && Args[Out][2] == 0) Args[Out] = DriveFolder(Args[Out]);
  }
}

#endif
