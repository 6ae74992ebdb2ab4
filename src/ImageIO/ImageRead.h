// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the backup image: positioned reads through the image window, the
// searches, and copies of image bytes into output files.
//
// Every read names its absolute position, so a stream whose end-of-file
// flag a seek fails to clear cannot confuse the extractors, and a read
// error of the image (a bad sector on an old CD-R) is reported with its
// byte offset instead of being taken for data.
#ifndef DISCSIFT_IMAGEREAD_H
#define DISCSIFT_IMAGEREAD_H

#include <stdio.h>

#include "NonPosix.h"

// Size of the block in which the searches and copies move through the image.
#define ImageBlock (1u << 20)

// The image window: every read, search and copy below draws on a stretch
// of the image held in memory. OpenImageWindow starts it on fin; a stream
// handed to a read below takes the window over as OpenImageWindow would.
// CloseImageWindow must be called before the stream is closed.
void OpenImageWindow(FILE* fin);
void CloseImageWindow(void);
// The image's path, named in the reason of a failed read (which ends the
// run as an incomplete one).
void NameImage(const char* Name);
// Shrinks the window's read step and capacity (at most ImageBlock and the
// window's own size), so that tests reach its block boundaries with small
// images; the step also sets the block of the search from the end.
void SetImageBlocks(unsigned int Step, unsigned int Cap);

// Reads up to Len bytes at Pos into Buf and returns how many were read; a
// short count means the image ends there. A read error ends the process
// after a message that names the byte offset. Where the stream stands
// afterwards is not defined: reposition it before reading it directly.
unsigned int ReadAt(FILE* fin, ImagePos Pos, void* Buf, unsigned int Len);

// Reads the file itself, past any container's view (ImageFormats.h): the
// bytes at Pos, a short count only at its end; a read error ends the run
// as ReadAt's does.
unsigned int ReadFileAt(FILE* f, ImagePos Pos, void* Buf, unsigned int Len);
// The same for a look at the file before it is known what it holds: 0 on
// a read error (nothing said, the run goes on), else 1 and *Got bytes.
int ProbeFileAt(FILE* f, ImagePos Pos, void* Buf, unsigned int Len, unsigned int* Got);

// Whether ReadAt of these bytes would be served by the window without
// reading the image.
int HeldInWindow(FILE* fin, ImagePos Pos, unsigned int Len);

// Makes the image from Pos on readable in place, for a search that goes on
// at the last bytes of the previous view: returns how many bytes are held
// from Pos (at least Need, a few bytes and at most 64, unless the image
// ends first) and sets *At to the first. They stay valid until the next
// read of fin.
unsigned int ViewAt(FILE* fin, ImagePos Pos, unsigned int Need, const unsigned char** At);

// Searches the byte stream made of Prefix (PatLen - 1 bytes left over from
// an earlier read) followed by the image from From to its end, for the first
// occurrence of Pat that takes in at least one image byte. Returns 1 and the
// image position just past the occurrence in *MatchEnd, or 0 when the image
// ends first.
int FindInImage(FILE* fin, ImagePos From, const unsigned char* Prefix,
                const char* Pat, unsigned int PatLen, ImagePos* MatchEnd);

// Searches the blocks of BlockLen bytes that follow one another from From
// for the first whose first PatLen bytes are Pat (PatLen at most BlockLen).
// A last block cut short by the end of the image counts when it holds those
// PatLen bytes. Returns 1 and the block's position in *BlockAt, or 0.
int FindBlockInImage(FILE* fin, ImagePos From, unsigned int BlockLen, const unsigned char* Pat,
                     unsigned int PatLen, ImagePos* BlockAt);

// Position of the last occurrence of Pat in the image, searched from its
// end. It reads past the window, which keeps the stretch the scan stands in.
int FindLastInImage(FILE* fin, const char* Pat, unsigned int PatLen, ImagePos* Start);

// Copies Len bytes of the image from From to fout, stopping early only at
// the end of the image. Returns the number of bytes copied.
ImagePos CopyImageRange(FILE* fin, ImagePos From, ImagePos Len, FILE* fout,
                        const char* OutName);

// First occurrence of Pat (PatLen bytes) in Hay, or -1.
long FindBytes(const unsigned char* Hay, unsigned long HayLen,
               const unsigned char* Pat, unsigned int PatLen);
// An occurrence of Pat that begins in Prefix (PatLen - 1 bytes left in a
// search ring) and ends in the Avail bytes that follow it: its index in
// Prefix, or -1. PatLen is at most 64.
long FindFromPrefix(const unsigned char* Prefix, const unsigned char* Bytes, unsigned long Avail,
                    const unsigned char* Pat, unsigned int PatLen);

#endif
