// SPDX-License-Identifier: GPL-3.0-or-later
// The console streams through a pipe into WriteConsoleW.
#ifdef _WIN32
#include "ConsoleOut.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "../ConsoleSink.h"

static HANDLE Console, Reader, Pump;

static int IsConsole(int Stream) {
  (void)Stream;
  return 1;  // only a console's stream comes through the pipe
}

static int WriteWide(int Stream, const uint16_t* Text, size_t Len) {
  (void)Stream;
  while (Len > 0) {
    DWORD Done = 0;
    if (!WriteConsoleW(Console, (const wchar_t*)Text, (DWORD)Len, &Done, NULL) || Done == 0)
      return 0;
    Text += Done;
    Len -= Done;
  }
  return 1;
}

static int WriteBytes(int Stream, const char* Bytes, size_t Len) {
  (void)Stream;
  (void)Bytes;
  (void)Len;
  return 0;
}

static const SinkCalls Calls = {IsConsole, WriteWide, WriteBytes};

static DWORD WINAPI PumpToConsole(LPVOID Unused) {
  (void)Unused;
  static char Buf[4096];
  DWORD n;
  while (ReadFile(Reader, Buf, sizeof Buf, &n, NULL) && n > 0) SinkWrite(&Calls, SinkOut, Buf, n);
  SinkFlush(&Calls, SinkOut);
  return 0;
}

// At the end of the process: the pipe is closed once the streams are
// flushed, and the thread has shown all of it.
static void EndConsoleSink(void) {
  fflush(stdout);
  fflush(stderr);
  _close(1);
  _close(2);
  WaitForSingleObject(Pump, INFINITE);
}

static int IsConsoleHandle(HANDLE h) {
  DWORD Mode;
  return h != NULL && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &Mode) != 0;
}

void StartConsoleSink(void) {
  HANDLE Out = GetStdHandle(STD_OUTPUT_HANDLE), Err = GetStdHandle(STD_ERROR_HANDLE);
  int OutConsole = IsConsoleHandle(Out), ErrConsole = IsConsoleHandle(Err);
  if (!OutConsole && !ErrConsole) return;
  HANDLE Writer;
  if (!CreatePipe(&Reader, &Writer, NULL, 0)) return;
  int Fd = _open_osfhandle((intptr_t)Writer, _O_WRONLY | _O_TEXT);
  if (Fd < 0) {
    CloseHandle(Reader);
    CloseHandle(Writer);
    return;
  }
  Console = OutConsole ? Out : Err;
  Pump = CreateThread(NULL, 0, PumpToConsole, NULL, 0, NULL);
  if (Pump == NULL) {
    _close(Fd);
    CloseHandle(Reader);
    return;
  }
  // A console shows each line as it comes: no buffer between.
  if (OutConsole) {
    _dup2(Fd, 1);
    setvbuf(stdout, NULL, _IONBF, 0);
  }
  if (ErrConsole) _dup2(Fd, 2);
  _close(Fd);
  atexit(EndConsoleSink);
}

#endif
