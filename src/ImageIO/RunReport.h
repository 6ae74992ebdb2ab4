// SPDX-License-Identifier: GPL-3.0-or-later
// discsift-report.txt at the top of the output path: every carve appends
// what it read and wrote, so that it stays beside the songs.
#ifndef DISCSIFT_RUNREPORT_H
#define DISCSIFT_RUNREPORT_H

#define ReportFileName "discsift-report.txt"

// The image carved, and its size.
void ReportImage(const char* Name, unsigned long long Size);
// Disc mode: the drive, and the line that says what its rip gave.
void ReportDisc(const char* Drive, const char* RipLine);

// At the end of a run that began to carve (its output path is set):
// appends the report, its last line Status and Meaning. 0 when written; a
// report that cannot be written gets a line on standard error and -1.
int WriteRunReport(int Status, const char* Meaning);
// Forgets the image and the drive (the fuzz target carves many times).
void ReportForget(void);

#endif
