// SPDX-License-Identifier: GPL-3.0-or-later
// The carved files: composing their paths, making their folders, creating,
// writing and closing them. A file that cannot be created, a failed write
// (a full disk) or a failed close ends the run after a message that names
// the file, so a short file is never followed by a success message.
#ifndef DISCSIFT_OUTFILES_H
#define DISCSIFT_OUTFILES_H

#include <stddef.h>
#include <stdio.h>

#include "NonPosix.h"

// Every composed path lives in a buffer of this size (999 bytes of UTF-8 + NUL).
#define PathBufLen 1000

// Composes a path into a PathBufLen buffer with a printf format; a path
// that would not fit ends the process with a message naming it.
void ComposePath(char* NameSt, const char* Fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The output path the user typed ("" for the working folder), set once
// before the first song: every name below it is one the program chose, and
// is opened and made without following a link (OwnFiles). Before it is set,
// MakeFolder makes the levels of the output path itself.
void SetOutputRoot(const char* Root);
// The length of the output path at the start of Path, or 0 when Path does
// not start with it.
size_t OutputRootLen(const char* Path);
// Forgets the output path (the fuzz target carves many times).
void ForgetOutputRoot(void);
// The output path once set, NULL before.
const char* OutputRootPath(void);

// Whether the output file Path goes into a song folder that is a link or not
// a folder: then it is not written, a line names the folder and the file,
// and the run becomes one that could not write. A missing folder is not
// refused here.
int SkipRefusedFolder(const char* Path);

// Opens the output file NameSt with the fopen Mode. When it cannot be
// opened, prints "ERROR creating <What> named <NameSt>" and ends the process.
FILE* CreateOut(const char* NameSt, const char* Mode, const char* What);
// As CreateOut, but the run goes on: NULL after the ERROR line, the reason
// on standard error and the status of a run that could not write.
FILE* TryCreateOut(const char* NameSt, const char* Mode, const char* What);
// Whether the output file NameSt holds exactly Len bytes Buf already, so
// that it need not be opened for writing (its modification time stays).
int HoldsExactly(const char* NameSt, const char* What, const void* Buf, size_t Len);
// Creates one output folder and prints "Subdirectory created named PATH",
// or, when it was not created, the line Refused (a printf format of the
// path); 0 when it was created. A folder that exists already is no failure;
// for any other the system's reason follows on standard error, and the run
// becomes one that could not write.
int MakeFolder(const char* Path, const char* Refused)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 0)))
#endif
    ;

// At the end of a run: the folders MakeFolder made that are still empty
// are removed, deepest first; a folder the run found is never touched.
void RemoveEmptyMadeFolders(void);
// Forgets the folders made, for a program that carves several times in one
// process (the fuzz target).
void ForgetMadeFolders(void);

// Writes Len bytes to an output file; a failed write ends the process.
void WriteOut(FILE* fout, const void* Buf, size_t Len, const char* OutName);
// Closes an output file; a failed close (data not stored) ends the process.
void CloseOut(FILE* fout, const char* OutName);

#endif
