// SPDX-License-Identifier: GPL-3.0-or-later
// The guided run's system calls on Windows: the child is this very program
// (GetModuleFileNameA), started with CreateProcessA in the output folder;
// answers typed into the console are read in UTF-16.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "GuidedSys.h"

int GuidedReadLine(char* Line, size_t Cap) {
  fflush(stdout);
  HANDLE In = GetStdHandle(STD_INPUT_HANDLE);
  DWORD Mode;
  if (In != NULL && In != INVALID_HANDLE_VALUE && GetConsoleMode(In, &Mode)) {
    // The console gives the typed text in UTF-16: a path outside ASCII
    // (a dropped C:\Musik\Übungsraum\backup.iso) reaches the file functions
    // in the program's code page.
    WCHAR Wide[1024];
    DWORD Len = 0;
    for (;;) {
      WCHAR c;
      DWORD Got = 0;
      if (!ReadConsoleW(In, &c, 1, &Got, NULL) || Got == 0) {
        if (Len == 0) return 0;
        break;
      }
      if (c == 26 && Len == 0) return 0;  // Ctrl-Z: the end of the input
      if (c == L'\n') break;
      if (c != L'\r' && Len < sizeof Wide / sizeof Wide[0] - 1) Wide[Len++] = c;
    }
    Wide[Len] = 0;
    int n = WideCharToMultiByte(CP_ACP, 0, Wide, (int)Len, Line, (int)Cap - 1, NULL, NULL);
    Line[n > 0 ? n : 0] = 0;
    return 1;
  }
  if (fgets(Line, (int)Cap, stdin) == NULL) return 0;
  size_t n = strlen(Line);
  int Whole = n > 0 && Line[n - 1] == '\n';
  while (n > 0 && (Line[n - 1] == '\n' || Line[n - 1] == '\r')) Line[--n] = 0;
  if (!Whole) {
    int c;
    do c = getchar();
    while (c != '\n' && c != EOF);
  }
  return 1;
}

static int IsFolder(const char* Path) {
  DWORD a = GetFileAttributesA(Path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int GuidedDocumentsFolder(char* Out, size_t Cap) {
  char Path[MAX_PATH];
  if (SHGetFolderPathA(NULL, CSIDL_PERSONAL, NULL, 0, Path) != S_OK) return 0;
  int n = snprintf(Out, Cap, "%s", Path);
  while (n > 3 && (Out[n - 1] == '\\' || Out[n - 1] == '/')) Out[--n] = 0;
  return n > 0 && (size_t)n < Cap && IsFolder(Out);
}

int GuidedProgramFolder(char* Out, size_t Cap) {
  DWORD n = GetModuleFileNameA(NULL, Out, (DWORD)Cap);
  if (n == 0 || n >= Cap) return 0;
  char* Sep = strrchr(Out, '\\');
  if (Sep == NULL) return 0;
  *Sep = 0;
  return 1;
}

int GuidedAbsolute(const char* Path, char* Out, size_t Cap) {
  DWORD n = GetFullPathNameA(Path, (DWORD)Cap, Out, NULL);
  return n > 0 && n < Cap;
}

int GuidedIsFile(const char* Path) {
  DWORD a = GetFileAttributesA(Path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int GuidedCanWriteInto(const char* Folder) {
  if (!IsFolder(Folder)) return 0;
  // Only a try tells: a folder's attributes do not say whether it is
  // writable (a zip's temporary folder, a protected program folder).
  char Probe[MAX_PATH + 40];
  snprintf(Probe, sizeof Probe, "%s\\.discsift-probe-%lu", Folder, (unsigned long)GetCurrentProcessId());
  HANDLE h = CreateFileA(Probe, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}

int GuidedRemoveEmptyFolder(const char* Folder) { return RemoveDirectoryA(Folder) != 0; }

void GuidedToday(char* Out, size_t Cap) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  snprintf(Out, Cap, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
}

// Appends Arg to Cmd quoted as the C runtime splits a command line.
static void AppendQuoted(char* Cmd, size_t Cap, const char* Arg) {
  size_t n = strlen(Cmd);
  if (n + 2 >= Cap) return;
  if (n) Cmd[n++] = ' ';
  Cmd[n++] = '"';
  for (const char* p = Arg;; p++) {
    size_t Slashes = 0;
    while (*p == '\\') {
      Slashes++;
      p++;
    }
    // Backslashes before a quote (or the closing quote) are doubled.
    size_t Times = (*p == '"' || *p == 0) ? Slashes * 2 : Slashes;
    for (size_t i = 0; i < Times && n + 3 < Cap; i++) Cmd[n++] = '\\';
    if (*p == 0) break;
    if (*p == '"' && n + 3 < Cap) Cmd[n++] = '\\';
    if (n + 3 < Cap) Cmd[n++] = *p;
  }
  Cmd[n++] = '"';
  Cmd[n] = 0;
}

static void Keep(char* Err, size_t ErrCap, const char* Data, size_t n) {
  if (ErrCap == 0) return;
  size_t Have = strlen(Err);
  if (n >= ErrCap - 1) {
    memcpy(Err, Data + n - (ErrCap - 1), ErrCap - 1);
    Err[ErrCap - 1] = 0;
    return;
  }
  if (Have + n > ErrCap - 1) {
    size_t Drop = Have + n - (ErrCap - 1);
    memmove(Err, Err + Drop, Have - Drop + 1);
    Have -= Drop;
  }
  memcpy(Err + Have, Data, n);
  Err[Have + n] = 0;
}

// Ctrl-C and closing the window reach the child too, which stops cleanly;
// this process stays to sum up.
static BOOL WINAPI IgnoreCtrl(DWORD Type) {
  (void)Type;
  return TRUE;
}

int GuidedRunChild(const char* WorkDir, const char* const* Args, int NArgs, char* Err, size_t ErrCap) {
  if (ErrCap) Err[0] = 0;
  char Self[MAX_PATH];
  DWORD SelfLen = GetModuleFileNameA(NULL, Self, sizeof Self);
  if (SelfLen == 0 || SelfLen >= sizeof Self) return -1;
  char Cmd[4200];
  Cmd[0] = 0;
  AppendQuoted(Cmd, sizeof Cmd, Self);
  for (int i = 0; i < NArgs; i++) AppendQuoted(Cmd, sizeof Cmd, Args[i]);

  SECURITY_ATTRIBUTES Inherit = {sizeof(SECURITY_ATTRIBUTES), NULL, TRUE};
  HANDLE ReadEnd, WriteEnd;
  if (!CreatePipe(&ReadEnd, &WriteEnd, &Inherit, 0)) return -1;
  SetHandleInformation(ReadEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = WriteEnd;
  PROCESS_INFORMATION pi;
  fflush(stdout);
  fflush(stderr);
  SetConsoleCtrlHandler(IgnoreCtrl, TRUE);
  BOOL Started = CreateProcessA(Self, Cmd, NULL, NULL, TRUE, 0, NULL, WorkDir, &si, &pi);
  CloseHandle(WriteEnd);
  int Status = -1;
  if (Started) {
    char Buf[4096];
    DWORD n;
    while (ReadFile(ReadEnd, Buf, sizeof Buf, &n, NULL) && n > 0) {
      fwrite(Buf, 1, n, stderr);
      fflush(stderr);
      Keep(Err, ErrCap, Buf, n);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD Code = 1;
    GetExitCodeProcess(pi.hProcess, &Code);
    Status = Code <= 3 ? (int)Code : 2;  // ended by force: incomplete
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  SetConsoleCtrlHandler(IgnoreCtrl, FALSE);
  CloseHandle(ReadEnd);
  return Status;
}

void GuidedOpenFolder(const char* Folder) { ShellExecuteA(NULL, "open", Folder, NULL, NULL, SW_SHOWNORMAL); }
int GuidedCanOpenFolder(void) { return 1; }
#endif
