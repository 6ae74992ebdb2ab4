// SPDX-License-Identifier: GPL-3.0-or-later
// The take state: what every take file below an output path holds, so that
// carving into the same path again never doubles or corrupts a take.
//
// Take files are opened for appending: a take that a multi-disc backup
// splits is joined so, its part on disc 1 and then its part on disc 2 carved
// one after the other into one output path. The state remembers each take
// file's parts in order and where each came from, so that a run can tell a
// part the file already holds (not written again), a part an earlier run cut
// short (cut back and written whole), a part from a better image of the same
// disc (written over the worse one, in its place), and a part the file does
// not hold yet (added after the parts of the discs carved before its own,
// and before those of later discs).
//
// A part is known by its take header: the header's position in the image
// and a hash of its 48 bytes. These are the same in a damaged image (its
// unreadable sectors zero-filled, every byte keeping its offset), in a better
// image of the same disc and in one a rip cut short; a header the image
// does not hold whole is no header at all.
//
// The file ".discsift-takes" at the top of the output path. Text, one record
// a line, each line ending in " #" and eight hexadecimal digits: the low 32
// bits of the line's hash (below) up to that " #". A line whose check does
// not hold (a torn or damaged line) is ignored. Records are only ever added;
// when a file is read, the last complete group of a take file counts.
//
//   discsift take state 1               first line; any other file is ignored
//   D <disc> <discid> <size>            a disc: its number (1, 2, ... in the
//                                       order first carved), the hash of the
//                                       image's first 2048 bytes, image size
//   R <name>                            a group begins: the parts of the take
//                                       file <name>, relative to the output
//                                       path, in the order the file holds them
//   P <name> <kind><end><held> <disc> <header position> <header hash>
//     <offset> <length> <hash> <lost> <zero>
//                                       one part (see below)
//   E <name> <parts>                    the group ends; a group without its
//                                       end line, or whose parts do not follow
//                                       one another from offset 0, is ignored
//   T <name> <length> <hash>            the file's bytes after a part being
//                                       rewritten are kept in ".discsift-tail"
//   U <name>                            ... and were put back
//
// A part: <kind> 'C' complete, 'I' begun and not completed (cut short),
// 'F' bytes of unknown origin (found in the file, not recorded: a carve
// before the state existed, a lost state file); <end> 'X' when the image
// ended before the take's end mark, else '-'; <held> 'H' while the part
// waits in ".discsift-tail" for an earlier part to be rewritten, else '-';
// <disc> 0 for 'F'; <hash> of its bytes;
// <lost> its bytes the rescue map of its image does not mark rescued (0
// without a map); <zero> its bytes in 2048-byte sectors (counted from the
// part's start, which lies on a sector boundary of the image) that hold only
// zero bytes: an unreadable sector is zero-filled, so of two images of one
// disc the one with fewer such bytes holds more of it. Numbers are decimal,
// hashes 16 hexadecimal digits. In <name>, bytes up to 0x20, from 0x7F,
// '%' and '#' are written as '%' and two hexadecimal digits.
//
// A missing, stale or damaged state is made good from the bytes: when the
// take file is longer than its recorded parts, or the parts do not fit it,
// the bytes not accounted for are of unknown origin. A part whose bytes
// begin or end such bytes is taken to be there already; such bytes that are
// the beginning of a part, at the end of the file, are taken for that part
// cut short. Digital silence repeats, so bytes alone cannot always tell
// parts apart: with no state, a part of silence that equals the beginning
// or the end of what the file holds is taken to be there.
#ifndef DISCSIFT_TAKESTATE_H
#define DISCSIFT_TAKESTATE_H

#include <stddef.h>
#include <stdio.h>

#include "NonPosix.h"

// The 64-bit hash of the state file (the XXH64 function, seed 0).
struct TakeHash {
  unsigned long long V[4], Total;
  unsigned char Buf[32];
  unsigned int BufLen;
};
void HashStart(TakeHash* h);
void HashAdd(TakeHash* h, const void* Data, size_t Len);
unsigned long long HashEnd(const TakeHash* h);
unsigned long long HashBytes(const void* Data, size_t Len);

// Of one part, what decides between two versions of it.
struct TakePartInfo {
  unsigned long long Length, Hash, Lost, Zero;
  int CutByEnd;  // the image ended before the take's end mark
};
// Whether version New of a part holds more of it than Old. Both are of one
// disc and agree wherever neither is zero-filled. A version the end of its
// image cut short is worse than one that ends at its mark. Unreadable
// sectors can hide an end mark (the take then runs on into the next) but
// never make one: of two whole versions, the shorter; of two cut short, the
// longer; of equal length, the one with fewer zero-filled bytes, then with
// fewer lost bytes. A tie keeps Old.
int TakeBetter(const TakePartInfo* New, const TakePartInfo* Old);
// Whether Len bytes of two versions of a part agree sector by sector: each
// 2048-byte sector (counted from the start) is equal, or holds only zero
// bytes in one of the two.
int SectorsAgree(const unsigned char* A, const unsigned char* B, size_t Len);

// Reads the state of the output path (OutFilePath, "" or ending in a
// separator) for a carve of the image fin, and finishes any rewrite that a
// run before ended in the middle of. The state file itself is created when
// the first take is written.
void TakeStateOpen(FILE* fin, const char* OutFilePath);
void TakeStateClose(void);

// Whether the take file NameSt (OutFilePath followed by its name) holds
// nothing yet and has no part recorded: then it is written as a fresh carve
// writes it, TakeWriteBegin, its bytes through TakeSeen, TakeWriteEnd.
int TakeFileIsFresh(const char* NameSt);
void TakeWriteBegin(const char* NameSt, ImagePos H, const unsigned char* Header);
void TakeSeen(const void* Data, size_t Len);
void TakeWriteEnd(ImagePos DataStart, ImagePos DataStop, int CutByEnd);

// A take for a file that is not fresh: decides against the state and the
// file's bytes, says what it does in one line, and writes what is needed.
// 1 when the file then holds the take as this image has it (written, or
// there already), 0 when it keeps a version from a better image.
int PlaceTake(FILE* fin, const char* NameSt, ImagePos H, const unsigned char* Header,
              ImagePos DataStart, ImagePos DataStop, int CutByEnd);

// How many discs the parts of the take file NameSt come from: 0 (none
// recorded, or no state), 1, or 2 for two or more.
int TakeFileDiscs(const char* NameSt);

// Copies Len image bytes from From into the take file fout, through
// TakeSeen; stops early at the end of the image or when the run is
// interrupted. Returns the number of bytes copied.
ImagePos TakeCopyRange(FILE* fin, ImagePos From, ImagePos Len, FILE* fout, const char* NameSt);

// Ends a run that Ctrl-C or SIGTERM interrupted: names the take file NameSt
// being written as cut short (NULL: none was), and ends with the
// "incomplete" status.
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void EndInterrupted(const char* NameSt);

#endif
