// SPDX-License-Identifier: GPL-3.0-or-later
// What the C runtimes of Windows and of POSIX systems do differently with
// streams and folders: 64-bit positioning, telling a folder from a file,
// making a folder, asking whether a stream is a terminal.
#ifndef DISCSIFT_NONPOSIX_H
#define DISCSIFT_NONPOSIX_H

#include <stdio.h>

typedef unsigned long long ImagePos;

// 64-bit positioning of a stream; clears the end-of-file flag as well.
int SeekTo(FILE* f, ImagePos Pos);
ImagePos TellPos(FILE* f);
// Position of the end of the stream (moves the stream there).
ImagePos EndPos(FILE* f);
// Whether the stream was opened on a folder rather than a file or device.
int IsFolder(FILE* f);
// Whether the stream goes to a terminal rather than to a file or a pipe.
int IsTerminal(FILE* f);
// A clock in milliseconds that only moves forward.
unsigned long long MonotonicMs(void);

// Creates one directory; 0 when it was created.
int MakeDir(const char* Path);
// Removes one directory, only when it is empty; 0 when it was removed.
int RemoveDir(const char* Path);
// Whether Path names an existing folder (a trailing separator allowed).
int FolderExists(const char* Path);

// fopen of a path the user typed (an image, a cue sheet's data file); on
// Windows through the wide functions, so that a path outside the system's
// code page names the file the user meant. Names the program chooses go
// through OwnFiles.h instead.
FILE* OpenPath(const char* Path, const char* Mode);
// Hides a file of the program's own from Explorer (on Windows; elsewhere
// its name begins with a dot).
void HideFile(const char* Path);

#endif
