// SPDX-License-Identifier: GPL-3.0-or-later
// What the guided run needs of the system: reading an answer, the user's
// documents folder and the program's own, absolute paths, running the
// program itself on one disc, and showing a folder. One file for POSIX
// systems, one for Windows.
#ifndef DISCSIFT_GUIDEDSYS_H
#define DISCSIFT_GUIDEDSYS_H

#include <stddef.h>

// Reads one answer (without its line end) into Line; 0 at the end of the
// input. On a Windows console the typed text arrives in UTF-16 and is
// handed on in the program's code page, as the file functions take it.
int GuidedReadLine(char* Line, size_t Cap);
// One line of standard input read as bytes (a file, a pipe), its line end
// off; what does not fit is dropped. 0 at the end of the input.
int GuidedReadPlainLine(char* Line, size_t Cap);

// The user's documents folder (Linux: $HOME/Documents when it is a folder,
// else $HOME), without a trailing separator; 0 when there is none.
int GuidedDocumentsFolder(char* Out, size_t Cap);
// The folder that holds the program, without a trailing separator.
int GuidedProgramFolder(char* Out, size_t Cap);
// Path made absolute against the working folder; 0 when it does not fit.
int GuidedAbsolute(const char* Path, char* Out, size_t Cap);
// Whether Path is a regular file (an image) / a folder one can write into.
int GuidedIsFile(const char* Path);
int GuidedCanWriteInto(const char* Folder);
// Removes Folder when it is empty; 1 when removed.
int GuidedRemoveEmptyFolder(const char* Folder);
// The name of a kept rescue image (rescue-*.hex) in Folder: 1, or 0 when
// there is none.
int GuidedKeptImageIn(const char* Folder, char* Name, size_t Cap);
// Today's date, "YYYY-MM-DD".
void GuidedToday(char* Out, size_t Cap);

// Runs the program itself with Args (NArgs of them, the program name not
// among them) in the folder WorkDir. Its standard input and output are
// ours; its standard error passes through line by line and is also kept in
// Err (the last ErrCap - 1 bytes). Returns its exit status, -1 when it could
// not be started. Ctrl-C (or closing the window) stops the child cleanly;
// the guided run itself then sums up.
// Appends n bytes of Data to the string Err (ErrCap bytes), keeping its
// last ErrCap - 1 bytes: the end of a run's standard error, where its
// summary stands.
void GuidedKeepTail(char* Err, size_t ErrCap, const char* Data, size_t n);
int GuidedRunChild(const char* WorkDir, const char* const* Args, int NArgs, char* Err, size_t ErrCap);

// Shows the folder in the system's file manager (Windows only; elsewhere
// nothing).
void GuidedOpenFolder(const char* Folder);
// 1 where GuidedOpenFolder does something.
int GuidedCanOpenFolder(void);

#endif
