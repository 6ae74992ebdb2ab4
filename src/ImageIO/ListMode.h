// SPDX-License-Identifier: GPL-3.0-or-later
// The files a run writes, with their bytes and damage: the report of a
// carve and the listing read them.
// --list: the carve runs as it would into a fresh folder, but nothing is
// written. Every output file is opened on the null device; no folder is
// made; the console's standard output is held back, and at the end one
// record per line is printed: model, songs, event lists, takes, LOST files
// and the total.
#ifndef DISCSIFT_LISTMODE_H
#define DISCSIFT_LISTMODE_H

#include <stdio.h>

// Set once by main before the image is opened.
extern int ListMode;
// The output root of a listing: a folder that does not exist, so that
// every check of what an output path holds finds nothing there.
#define ListRoot ".discsift-list-nothing-here/"

// Turns list mode on: standard output goes to the null device until
// ListPrint.
void ListStart(void);
// An output file Path opened for writing: the null device, noted.
FILE* ListOpen(const char* Path, const char* What);
// An output file opened for writing in a carve, noted.
void ListTrack(FILE* f, const char* Path, const char* What);
// Bytes written to, and the close of, a file ListOpen gave.
void ListWrote(FILE* f, size_t Len);
void ListClosed(FILE* f);
// A folder "made": later checks find it there.
void ListMadeFolder(const char* Path);
int ListFolderMade(const char* Path);
// What the extractors found about a file written: lost bytes zero-filled,
// cut short by the end of the image, continuing on another disc.
void ListDamaged(const char* Path, unsigned long long LostBytes);
void ListCutShort(const char* Path);
void ListContinues(const char* Path);
void ListJoined(const char* Path);
// A song folder made for files the song list does not name.
void ListNoRecord(int SongNum);
// The model's message, as the recognition prints it.
void ListModel(const char* Message);
// Prints the records on the real standard output.
void ListPrint(void);
// Writes what the carve wrote, song by song, to f: each file with the bytes
// written this run and its size after (Root + its name), and what is
// damaged, cut short, missing from the song list or waits for the next disc.
void ListReport(FILE* f, const char* Root);
// The model's name, "" before it is known.
const char* ListModelName(void);
// Forgets every file, for a program that carves several times in one
// process (the fuzz target).
void ListForget(void);

#endif
