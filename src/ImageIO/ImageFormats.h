// SPDX-License-Identifier: GPL-3.0-or-later
// The containers a backup CD's image may come in besides the plain .iso:
// raw sectors (.bin, .img, .mdf: 2352 or 2448 bytes each), a cue sheet
// naming such a file, and Nero's .nrg. Each yields one data track, which the
// image view below turns into the 2048-byte user data an .iso of the disc
// holds; every read of the image window goes through it, so the extractors
// see the same bytes, positions and size as for the .iso.
#ifndef DISCSIFT_IMAGEFORMATS_H
#define DISCSIFT_IMAGEFORMATS_H

#include <stddef.h>
#include <stdio.h>

#include "NonPosix.h"

// The data track of a container: where its sector of address 0 lies in the
// data file, how many sectors follow, their size and layout (CdSector.h).
struct DataTrack {
  ImagePos Origin;
  ImagePos Sectors;    // whole sectors
  unsigned int Tail;   // bytes of one more sector that the file cuts short
  unsigned int SectorSize;
  int Layout;
  const char* Kind;    // "raw", "cue sheet", "Nero disc-at-once" ...
};

// Recognises the container of the image fin (named Name), in this order:
// a Nero footer; a plain image whose first non-zero byte starts a model's
// signature; raw sectors; a cue sheet. 1 when the image is to be carved
// (a container's view is then in use, or the image is plain), 0 when it
// was refused: its line is printed and the run's status noted.
int OpenImageFormat(FILE* fin, const char* Name);
// Ends the view (and closes a data file the cue sheet named).
void CloseImageFormat(void);

// Whether reads of fin go through a container's view, its size in bytes
// of user data, and those reads (short only at the view's end).
int ImageViewOf(FILE* fin);
ImagePos ImageViewSize(void);
unsigned int ReadImageView(ImagePos Pos, void* Buf, unsigned int Len);

// The file beside which the image's map lies (IMAGE.map): the data file.
const char* ImageMapBase(const char* Name);
// Turns the map just read (HaveMap; in the data file's bytes) into one of
// the view's bytes: a user sector is lost when any byte of its raw sector
// is, or when the sector holds no Mode 1 or Mode 2 Form 1 data. 1 when a
// map is loaded afterwards; without a view, HaveMap. 0 also when the
// view's map needs more ranges than a map may hold (then cleared).
int ImageViewMap(int HaveMap);
// Bytes of view [From, To) in sectors whose EDC does not match.
ImagePos BadEdcBytes(ImagePos From, ImagePos To);

// The containers' recognisers: 1 found (*t set), 0 not this container,
// -1 refused (Why says why).
int FindNeroTrack(FILE* f, ImagePos FileLen, DataTrack* t, char* Why, size_t WhyLen);
int FindRawTrack(const unsigned char* Head, unsigned int HeadLen, ImagePos FileLen, DataTrack* t);
int FindCueTrack(FILE* f, const char* CueName, const unsigned char* Head, unsigned int HeadLen,
                 DataTrack* t, char* DataName, size_t DataNameLen, FILE** Data, char* Why, size_t WhyLen);

#endif
