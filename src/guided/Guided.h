// SPDX-License-Identifier: GPL-3.0-or-later
// The guided run: for a musician who starts the program from the desktop.
// It lists the CD drives, asks for the disc (a drive letter, or the path of
// an image) and the folder for the songs, one answer a line on standard
// input, and then runs the program itself as a plain run, one disc at a
// time, in that folder: every message, file and status of a run is the
// plain run's. When the backup continues on another disc it asks for that
// disc and carves it into the same folder. It ends with what was rescued,
// in plain words.
#ifndef DISCSIFT_GUIDED_H
#define DISCSIFT_GUIDED_H

// Images: the dropped images, the discs of one set in order (NImages may
// be 0). OwnWindow: the window closes when the program ends, so it waits
// once for Enter at the end. Returns the exit status: the gravest of its
// runs, 1 when none was done.
int GuidedRun(char** Images, int NImages, int OwnWindow);

// One run's outcome, read back from what it left: its exit status, what it
// carved and lost in its summary, whether the backup continues on another
// disc.
struct GuidedOutcome {
  int Status;
  int Continues;
  char Carved[600];   // "5 songs, 5 event lists, 23 takes of N bytes", or ""
  char Damaged[600];  // what was damaged or cut short, or ""
  char Files[1600];   // from the report: its lines of files damaged, cut short
                      // or waiting for the next disc, one a line, or ""
};
// From the run's standard error (Err) and the report it appended in the
// output folder Folder (from byte ReportFrom on: the report's size before
// the run). The one place that reads a run back.
void GuidedReadOutcome(const char* Folder, unsigned long long ReportFrom, const char* Err, int Status,
                       GuidedOutcome* Out);

// The drive probe (GuidedDrive.cpp): the vendor and model from INQUIRY and
// whether a disc is in, with a short time-out; 0 when the drive cannot be
// opened.
int GuidedProbeDrive(char Letter, char* Name, unsigned long Cap, int* HasDisc);
// Waits up to Seconds for the drive to be ready, saying that it waits;
// *TocHash gets a hash of its table of contents. 1 when ready.
int GuidedWaitForDisc(char Letter, unsigned int Seconds, unsigned long long* TocHash);

#endif
