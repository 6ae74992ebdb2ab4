// SPDX-License-Identifier: GPL-3.0-or-later
// Shared header of the extraction modules: the recorder models (Models.h),
// the image size, and the extractors that StartStrip runs in order.
#ifndef DISCSIFT_INCLUDE_H
#define DISCSIFT_INCLUDE_H

#include <stdio.h>

#include "Models.h"

// Bytes 0x01 to 0x1F, which Windows refuses in a file name.
#define ControlBytes                                                             \
  "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14" \
  "\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"

// Length of the open image: low 32 bits of its end position.
extern unsigned int FileSize;

void fsize(FILE* file);
void StartStrip(char* InFileName, char* OutFilePath);
unsigned int EvalStringMatch(const unsigned char* SR, unsigned int BufLen,
                             unsigned int SRIndex, const char* StToFind,
                             unsigned int StLen, const char* MaskSt);

// Whether a backup whose signature is not found may be recognised from its
// takes: its first 2048 bytes are lost (the map says so, or without a map
// they are all zero), and the image is no ISO 9660 or UDF data disc.
int MayRecogniseFromTakes(FILE* fin, unsigned long long FirstNonZero);
// The model whose take headers, on one family's scan grid, all run to its
// own signature; VsUnknown when none does.
unsigned char RecogniseFromTakes(FILE* fin);

void MakeSongFiles(FILE* fin, char* OutFilePath, unsigned char VSType);
// Before an event list or take of song SongNum is written: when its song
// folder is missing below OutFilePath (the song list has no record for the
// song), makes it and warns, after printing Before; 1 when it printed.
int MakeOrphanFolder(const char* OutFilePath, int SongNum, const char* Before);
unsigned int Char4_L(const unsigned char* Buffer, unsigned int Offset);
void GetEventLists(FILE* fin, char* OutFilePath, unsigned int VsType);
// Whether the 10 bytes at Buffer are one of the model's event-list header
// texts, and whether the 48 bytes at Buffer begin with its take header.
int IsEventListHeader(const unsigned char* Buffer, const VsModel* m);
int IsTakeHeader(const unsigned char* Buffer, const VsModel* m);
void GetTakes(FILE* fin, char* OutFilePath, unsigned int VsType);
// Where the take whose 48-byte header is Header and whose data begins at
// DataStart ends: before the next copy of the model's Signature, or, when
// none follows, before the first split-file marker block. 0 when neither.
// After the take scan and the report of lost ranges: the audio of takes
// whose header was lost, each in a file of its own in OutFilePath's LOST.
void CarveLostAudio(FILE* fin, char* OutFilePath, unsigned int VsType);
int FindTakeEnd(FILE* fin, unsigned long long DataStart, const unsigned char* Header,
                const char* Signature, unsigned long long* DataStop);
// Copies that take into fout as its data is searched, for a take that
// surely ends at a signature: 1 when it did (*DataStop is then its end).
// Also tests the scan positions in the data it read for take headers: those
// from the data start up to *KnownUpTo hold none except *NextHeader (0: none).
int CopyTakeToEnd(FILE* fin, unsigned long long DataStart, const unsigned char* Header,
                  unsigned int VsType, FILE* fout, const char* OutName,
                  unsigned long long* DataStop, unsigned long long* KnownUpTo,
                  unsigned long long* NextHeader);

#endif
