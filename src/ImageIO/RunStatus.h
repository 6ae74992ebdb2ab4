// SPDX-License-Identifier: GPL-3.0-or-later
// How a run ended, for scripts and people: the exit status, the closing
// summary on standard error, and the system's own reason for a failure.
#ifndef DISCSIFT_RUNSTATUS_H
#define DISCSIFT_RUNSTATUS_H

// Exit statuses, from the mildest to the gravest. Where several apply the
// gravest wins, so a run keeps the largest number it has noted.
enum {
  RunComplete = 0,       // everything found was carved, a disc read whole
  RunNothingCarved = 1,  // no image, not a backup, no usable drive
  RunIncomplete = 2,     // unreadable sectors, an image cut short, interrupted
  RunWriteFailed = 3     // an output file or folder could not be written
};

// Notes that the run has (at least) this outcome.
void NoteRunStatus(int Status);
int RunStatus(void);
// Forgets the statuses and counts noted, for a program that carves several
// times in one process (the fuzz target).
void ResetRunStatus(void);

// What the run carved and lost, counted as it goes, for the summary.
struct RunTally {
  unsigned int Songs;
  unsigned int EventLists;
  unsigned int Takes;
  unsigned long long TakeBytes;
  unsigned int DamagedFiles;      // files holding zero-filled unreadable bytes
  unsigned long long LostBytes;   // those bytes
  unsigned int CutShort;          // files the image or an interruption cut short
  unsigned int UnreadableSectors; // sectors a rip could not read
  unsigned int BadEdcFiles;       // files holding sectors of a raw image whose EDC does not match
  unsigned int TakesWaiting;      // takes that end at the split-file marker, their rest on another disc
  unsigned int TakesJoined;       // takes whose file holds parts from more than one disc
  unsigned int SongsWithoutRecord;  // song folders made for files the song list did not name
  unsigned int SkippedLists;        // event lists too long to be one
  unsigned int LostFiles;           // audio of takes whose header was lost, in LOST
  unsigned int ReadOnlyTakes;       // take files left unwritten since they are read-only
};
extern RunTally Tally;

// One line on standard error: "discsift: cannot VERB PATH: REASON".
void SayCannot(const char* Verb, const char* Path, const char* Reason);
// The same with the system's text for Err (an errno value). On Windows the
// system's own words for the failed call's last error, when that error is
// what Err was made from (WinErrorGives).
void SayReason(const char* Verb, const char* Path, int Err);
// The same for a failed kernel call: on Windows Code is its GetLastError()
// value and the reason the system's message for it; elsewhere an errno value.
void SaySystemReason(const char* Verb, const char* Path, unsigned long Code);

// Set by Ctrl-C (SIGINT) or SIGTERM once the handler is installed; long
// loops test it between reads and writes and end the run cleanly.
// On Windows Ctrl-Break and closing the console window set it too.
extern volatile int Interrupted;
void CatchInterrupts(void);
// Between stages that hold no output file open: once interrupted, says so
// and ends the run with the "incomplete" status.
void EndIfInterrupted(void);

// Ends the process: writes out the console, prints the summary on standard
// error and exits with the gravest status noted. The summary is one or two
// lines: "discsift: carved 2 songs, 2 event lists, 5 takes of N bytes;
// damaged: 1 file cut short" (when anything was carved or lost), a line
// when takes go on on the backup's next disc, then "discsift: exit status
// S: MEANING".
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void EndRun(void);

#endif
