// SPDX-License-Identifier: GPL-3.0-or-later
// The guided run's system calls on Windows: the child is this very program
// (GetModuleFileNameW), started with CreateProcessW in the output folder;
// answers typed into the console are read in UTF-16. Paths are the
// program's UTF-8 and reach the system through the wide functions.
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
#include "NonPosix.h"
#include "OutFiles.h"
#include "win/WidePath.h"

// UTF-8 to UTF-16 and back, for what is no file path (a command line, a
// folder the system names); 0 when it does not fit.
static int ToWide(const char* Utf8, WCHAR* Out, int Cap) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8, -1, Out, Cap) > 0;
}
static int ToUtf8(const WCHAR* Wide, char* Out, size_t Cap) {
  return WideCharToMultiByte(CP_UTF8, 0, Wide, -1, Out, (int)Cap, NULL, NULL) > 0;
}
static WCHAR WideBuf[WidePathLen];

static DWORD AttributesOf(const char* Path) {
  return WidePathOf(Path, WideBuf) == 0 ? GetFileAttributesW(WideBuf) : INVALID_FILE_ATTRIBUTES;
}

int GuidedReadLine(char* Line, size_t Cap) {
  fflush(stdout);
  HANDLE In = GetStdHandle(STD_INPUT_HANDLE);
  DWORD Mode;
  if (In != NULL && In != INVALID_HANDLE_VALUE && GetConsoleMode(In, &Mode)) {
    // The console gives the typed text in UTF-16: a path outside ASCII
    // (a dropped C:\Musik\Übungsraum\backup.iso) reaches the program as
    // UTF-8, as its arguments do.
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
    int n = WideCharToMultiByte(CP_UTF8, 0, Wide, (int)Len, Line, (int)Cap - 1, NULL, NULL);
    Line[n > 0 ? n : 0] = 0;
    return 1;
  }
  return GuidedReadPlainLine(Line, Cap);
}

int GuidedDocumentsFolder(char* Out, size_t Cap) {
  WCHAR Wide[MAX_PATH];
  char Path[4 * MAX_PATH];
  if (SHGetFolderPathW(NULL, CSIDL_PERSONAL, NULL, 0, Wide) != S_OK || !ToUtf8(Wide, Path, sizeof Path)) return 0;
  int n = snprintf(Out, Cap, "%s", Path);
  while (n > 3 && (Out[n - 1] == '\\' || Out[n - 1] == '/')) Out[--n] = 0;
  return n > 0 && (size_t)n < Cap && FolderExists(Out);
}

int GuidedProgramFolder(char* Out, size_t Cap) {
  DWORD n = GetModuleFileNameW(NULL, WideBuf, WidePathLen);
  if (n == 0 || n >= WidePathLen || !ToUtf8(WideBuf, Out, Cap)) return 0;
  char* Sep = strrchr(Out, '\\');
  if (Sep == NULL) return 0;
  *Sep = 0;
  return 1;
}

int GuidedAbsolute(const char* Path, char* Out, size_t Cap) {
  static WCHAR In[WidePathLen];
  if (!ToWide(Path, In, WidePathLen)) return 0;
  DWORD n = GetFullPathNameW(In, WidePathLen, WideBuf, NULL);
  return n > 0 && n < WidePathLen && ToUtf8(WideBuf, Out, Cap);
}

int GuidedIsFile(const char* Path) {
  DWORD a = AttributesOf(Path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int GuidedCanWriteInto(const char* Folder) {
  if (!FolderExists(Folder)) return 0;
  // Only a try tells: a folder's attributes do not say whether it is
  // writable (a zip's temporary folder, a protected program folder).
  char Probe[MAX_PATH + 40];
  snprintf(Probe, sizeof Probe, "%s\\.discsift-probe-%lu", Folder, (unsigned long)GetCurrentProcessId());
  if (WidePathOf(Probe, WideBuf) != 0) return 0;
  HANDLE h = CreateFileW(WideBuf, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}

int GuidedRemoveEmptyFolder(const char* Folder) {
  return WidePathOf(Folder, WideBuf) == 0 && RemoveDirectoryW(WideBuf) != 0;
}

void GuidedToday(char* Out, size_t Cap) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  snprintf(Out, Cap, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
}

// Appends Arg to Cmd in quotes. The child is this program, which splits
// its command line so that backslashes before a quote stay as typed and a
// quote is never part of an argument (no path holds one).
static void AppendQuoted(char* Cmd, size_t Cap, const char* Arg) {
  size_t n = strlen(Cmd);
  snprintf(Cmd + n, Cap - n, "%s\"%s\"", n ? " " : "", Arg);
}


// Ctrl-C and closing the window reach the child too, which stops cleanly;
// this process stays to sum up.
static BOOL WINAPI IgnoreCtrl(DWORD Type) {
  (void)Type;
  return TRUE;
}

int GuidedRunChild(const char* WorkDir, const char* const* Args, int NArgs, char* Err, size_t ErrCap) {
  if (ErrCap) Err[0] = 0;
  static WCHAR SelfW[WidePathLen], CmdW[8400], DirW[WidePathLen];
  char Self[4 * MAX_PATH];
  DWORD SelfLen = GetModuleFileNameW(NULL, SelfW, WidePathLen);
  if (SelfLen == 0 || SelfLen >= WidePathLen || !ToUtf8(SelfW, Self, sizeof Self)) return -1;
  char Cmd[8400];
  Cmd[0] = 0;
  AppendQuoted(Cmd, sizeof Cmd, Self);
  for (int i = 0; i < NArgs; i++) AppendQuoted(Cmd, sizeof Cmd, Args[i]);
  if (!ToWide(Cmd, CmdW, 8400) || !ToWide(WorkDir, DirW, WidePathLen)) return -1;

  SECURITY_ATTRIBUTES Inherit = {sizeof(SECURITY_ATTRIBUTES), NULL, TRUE};
  HANDLE ReadEnd, WriteEnd;
  if (!CreatePipe(&ReadEnd, &WriteEnd, &Inherit, 0)) return -1;
  SetHandleInformation(ReadEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si;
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
  BOOL Started = CreateProcessW(SelfW, CmdW, NULL, NULL, TRUE, 0, NULL, DirW, &si, &pi);
  CloseHandle(WriteEnd);
  int Status = -1;
  if (Started) {
    char Buf[4096];
    DWORD n;
    while (ReadFile(ReadEnd, Buf, sizeof Buf, &n, NULL) && n > 0) {
      fwrite(Buf, 1, n, stderr);
      fflush(stderr);
      GuidedKeepTail(Err, ErrCap, Buf, n);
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

void GuidedOpenFolder(const char* Folder) {
  static WCHAR W[WidePathLen];
  if (ToWide(Folder, W, WidePathLen)) ShellExecuteW(NULL, L"open", W, NULL, NULL, SW_SHOWNORMAL);
}
int GuidedCanOpenFolder(void) { return 1; }
int GuidedKeptImageIn(const char* Folder, char* Name, size_t Cap) {
  char Pattern[PathBufLen + 16];
  snprintf(Pattern, sizeof Pattern, "%s\\rescue-*.hex", Folder);
  if (WidePathOf(Pattern, WideBuf) != 0) return 0;
  WIN32_FIND_DATAW e;
  HANDLE h = FindFirstFileW(WideBuf, &e);
  if (h == INVALID_HANDLE_VALUE) return 0;
  const int Found = ToUtf8(e.cFileName, Name, Cap);
  FindClose(h);
  return Found;
}
#endif
