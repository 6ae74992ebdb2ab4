// SPDX-License-Identifier: GPL-3.0-or-later
// The exit status, the summary and the system's reasons.
#include "RunStatus.h"

#include "Console.h"
#include "ListMode.h"
#include "OutFiles.h"
#include "RunReport.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>

#include "Utf.h"
#include "WinErrno.h"
#endif

RunTally Tally;
volatile int Interrupted;
static int Gravest = RunComplete;

void NoteRunStatus(int Status) {
  if (Status > Gravest) Gravest = Status;
}

int RunStatus(void) { return Gravest; }

void ResetRunStatus(void) {
  Gravest = RunComplete;
  memset(&Tally, 0, sizeof Tally);
  ForgetMadeFolders();
  ForgetOutputRoot();
  ReportForget();
}

// Standard output first, so that the line stands after the messages it
// explains when both go to one console.
void SayCannot(const char* Verb, const char* Path, const char* Reason) {
  ClearProgress();
  fflush(stdout);
  fprintf(stderr, "discsift: cannot %s %s: %s\n", Verb, Path, Reason);
}

void SayReason(const char* Verb, const char* Path, int Err) {
#ifdef _WIN32
  // Windows' own words, when the call that failed left the code errno was
  // made from; the C runtime's words only for what it alone decided.
  const DWORD Code = GetLastError();
  if (WinErrorGives(Code, Err)) return SaySystemReason(Verb, Path, Code);
#endif
  SayCannot(Verb, Path, strerror(Err));
}

void SaySystemReason(const char* Verb, const char* Path, unsigned long Code) {
#ifdef _WIN32
  // The system's own words, in UTF-8 as every other line.
  wchar_t Wide[512];
  char Text[1536];
  DWORD w = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, (DWORD)Code,
                           0, Wide, sizeof Wide / sizeof Wide[0], NULL);
  long n = w == 0 ? -1 : Utf16ToUtf8((const uint16_t*)Wide, w, Text, sizeof Text);
  // The system's text ends in a line end.
  while (n > 0 && (Text[n - 1] == '\r' || Text[n - 1] == '\n' || Text[n - 1] == ' ')) n--;
  if (n <= 0) n = snprintf(Text, sizeof Text, "system error %lu", Code);
  Text[n] = 0;
  SayCannot(Verb, Path, Text);
#else
  SayCannot(Verb, Path, strerror((int)Code));
#endif
}

static void OnInterrupt(int Signal) {
  (void)Signal;
  Interrupted = 1;
}

#ifdef _WIN32
// Ctrl-C and Ctrl-Break end the run as SIGINT does. Closing the console
// window, logging off or shutting down ends the process as soon as this
// returns: the run gets the seconds Windows allows (five) to end itself.
static BOOL WINAPI OnConsoleEvent(DWORD Event) {
  Interrupted = 1;
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT)
    for (int i = 0; i < 45; i++) Sleep(100);
  return TRUE;
}
#endif

void CatchInterrupts(void) {
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
#ifdef _WIN32
  static int Installed;
  if (!Installed) Installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#endif
}

void EndIfInterrupted(void) {
  if (!Interrupted) return;
  ShowProgress();  // the message begins on a new line below the last position
  printf("\nThe run was interrupted. Run it again to carve the rest\n");
  NoteRunStatus(RunIncomplete);
  EndRun();
}

static const char* RunStatusMeaning(int Status) {
  switch (Status) {
    case RunComplete:
      return "complete: everything found was carved";
    case RunNothingCarved:
      return "nothing carved: no image, not a backup, or no usable drive";
    case RunIncomplete:
      return "incomplete: part of the backup could not be read or carved";
    default:
      return "an output file or folder could not be written";
  }
}

// Appends ", N WHAT" (or the first item without the comma) to Line.
static void Count(char* Line, size_t Cap, unsigned long long N, const char* One, const char* Many,
                  int* First) {
  size_t Len = strlen(Line);
  snprintf(Line + Len, Cap - Len, "%s%llu %s", *First ? "" : ", ", N, N == 1 ? One : Many);
  *First = 0;
}

// The closing summary: what was carved and what was damaged or cut short
// (left out when there is neither), and what the exit status means.
static void SummaryLines(char* Out, size_t Cap) {
  char Line[512];
  Line[0] = 0;
  int First = 1;
  const RunTally& t = Tally;
  if (t.Songs) Count(Line, sizeof Line, t.Songs, "song", "songs", &First);
  if (t.EventLists) Count(Line, sizeof Line, t.EventLists, "event list", "event lists", &First);
  if (t.Takes) {
    Count(Line, sizeof Line, t.Takes, "take", "takes", &First);
    size_t Len = strlen(Line);
    snprintf(Line + Len, sizeof Line - Len, " of %llu bytes", t.TakeBytes);
  }
  char Lost[512];
  Lost[0] = 0;
  int LostFirst = 1;
  if (t.DamagedFiles) {
    Count(Lost, sizeof Lost, t.DamagedFiles, "file", "files", &LostFirst);
    size_t Len = strlen(Lost);
    snprintf(Lost + Len, sizeof Lost - Len, " with %llu unreadable bytes zero-filled", t.LostBytes);
  }
  if (t.CutShort) Count(Lost, sizeof Lost, t.CutShort, "file cut short", "files cut short", &LostFirst);
  if (t.BadEdcFiles)
    Count(Lost, sizeof Lost, t.BadEdcFiles, "file with sectors whose EDC does not match",
          "files with sectors whose EDC does not match", &LostFirst);
  if (t.SongsWithoutRecord)
    Count(Lost, sizeof Lost, t.SongsWithoutRecord, "song without a record", "songs without a record", &LostFirst);
  if (t.SkippedLists)
    Count(Lost, sizeof Lost, t.SkippedLists, "event list skipped", "event lists skipped", &LostFirst);
  if (t.LostFiles) Count(Lost, sizeof Lost, t.LostFiles, "file in LOST", "files in LOST", &LostFirst);
  if (t.UnreadableSectors)
    Count(Lost, sizeof Lost, t.UnreadableSectors, "unreadable sector", "unreadable sectors", &LostFirst);

  Out[0] = 0;
  if (!First || !LostFirst)
    snprintf(Out, Cap, "discsift: carved %s%s%s\n", First ? "nothing" : Line, LostFirst ? "" : "; damaged: ",
             Lost);
  size_t Len = strlen(Out);
  // A backup that spans discs: what waits for the next one, what was joined.
  if (t.TakesWaiting)
    snprintf(Out + Len, Cap - Len,
             "discsift: the backup continues on another disc: %u %s for it; carve that disc into the same output "
             "path\n",
             t.TakesWaiting, t.TakesWaiting == 1 ? "take waits" : "takes wait");
  Len = strlen(Out);
  if (t.TakesJoined)
    snprintf(Out + Len, Cap - Len, "discsift: %u %s joined with %s from another disc\n", t.TakesJoined,
             t.TakesJoined == 1 ? "take was" : "takes were", t.TakesJoined == 1 ? "its part" : "their parts");
  Len = strlen(Out);
  if (t.ReadOnlyTakes)
    snprintf(Out + Len, Cap - Len,
             "discsift: %u read-only take %s not written: make %s writable and carve this image again\n",
             t.ReadOnlyTakes, t.ReadOnlyTakes == 1 ? "file was" : "files were", t.ReadOnlyTakes == 1 ? "it" : "them");
  Len = strlen(Out);
  snprintf(Out + Len, Cap - Len, "discsift: exit status %d: %s\n", Gravest, RunStatusMeaning(Gravest));
}

void EndRun(void) {
  if (ListMode) {
    // A listing writes nothing: its records are the whole output.
    ClearProgress();
    ListPrint();
    fflush(stderr);
    exit(Gravest == RunWriteFailed ? RunIncomplete : Gravest);
  }
  // The report beside the songs; one that cannot be written is a file the
  // run could not write.
  ClearProgress();
  fflush(stdout);
  if (WriteRunReport(Gravest, RunStatusMeaning(Gravest)) != 0) NoteRunStatus(RunWriteFailed);
  RemoveEmptyMadeFolders();
  char Summary[1400];
  SummaryLines(Summary, sizeof Summary);
  ClearProgress();
  fflush(stdout);
  fputs(Summary, stderr);
  fflush(stderr);
  exit(Gravest);
}
