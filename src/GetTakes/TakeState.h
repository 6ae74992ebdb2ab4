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
//   discsift take state 2               first line (a file that begins with
//                                       "discsift take state 1" is read as
//                                       well, and added to as it is); any
//                                       other file is written afresh
//   D <disc> <discid> <size> <image>    a disc: its number (1, 2, ... in the
//                                       order first carved), the hash of the
//                                       image's first 2048 bytes (of its first
//                                       wholly rescued sector, mixed with its
//                                       position, when a map marks any of them
//                                       lost), image size, and the name of the
//                                       image it was carved from last
//                                       (version 1: no name)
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
//   W <name> <disc> <length> <hash> <lost>
//                                       a song record or event list written
//                                       from that disc: its length, the hash
//                                       of its bytes, its bytes the map marks
//                                       lost
//
// A <name> counts only when it is one the carve writes: SONG<n>/ (n from
// -128 to 127) and a model's take file name (prefix, take number free of
// the bytes a carve never writes, extension), or for W its song record or
// event list name. Any other record is ignored, so no record reaches a file
// elsewhere.
//
// A part: <kind> 'C' complete, 'I' begun and not completed (cut short),
// 'F' bytes of unknown origin (found in the file, not recorded: a carve
// before the state existed, a lost state file); <end> how it ended: 'S' at
// the model's signature, 'M' at the split-file marker, 'X' cut by the end of
// its image, '-' not known (version 1, or not ended); <held> 'H' while the
// part waits in ".discsift-tail" for an earlier part to be rewritten, else
// '-'; <disc> 0 for 'F'; <hash> of its bytes, 0 when not computed (a fresh
// carve does not hash its takes: a re-run compares the bytes instead);
// <lost> its bytes the rescue map of its image does not mark rescued (0
// without a map); <zero> its bytes in 2048-byte sectors (counted from the
// part's start, which lies on a sector boundary of the image) that hold only
// zero bytes: an unreadable sector is zero-filled, so of two images of one
// disc the one with fewer such bytes holds more of it. Numbers are decimal,
// hashes 16 hexadecimal digits. In names, bytes up to 0x20, from 0x7F, '%'
// and '#' are written as '%' and two hexadecimal digits.
//
// Parts of one take from several discs join in disc order: a part that
// ended at the split-file marker goes before the first part of another disc
// that no such part precedes, whatever order the discs are carved in; two
// such parts from other discs cannot be ordered (a WARNING). A part that
// ended at the signature is not added to a file holding one of another disc
// that did too: a different take of the same number, another backup.
//
// The state can never cost a take's byte: a take file is cut back only to
// bytes a run puts back (the part being rewritten, which the image holds,
// or the tail, whose length and hash are checked, and whose bytes, record
// and folder entry reach the disk before the cut). A state that the tables
// cannot hold (TakeFilesMax files, TakeSegsMax parts) ends the run before
// anything is written, as does a link or anything but a regular file where
// the state or its tail is kept.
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
#include "Replace.h"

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
void TakeStateOpen(FILE* fin, const char* OutFilePath, const char* ImageName);
void TakeStateClose(void);

// Song records and event lists, which the state records as well (NameSt is
// OutFilePath followed by "SONG<n>/" and the file's name): StateNoteFile
// after one is written from the image bytes [From, From + Len);
// StateRecordedFile gives the disc, length, hash and lost bytes of the one
// recorded last, 1 when there is one.
void StateNoteFile(FILE* fin, const char* NameSt, ImagePos From, ImagePos Len);
// That record as the weighing of a damaged copy takes it: r filled, or NULL
// when none is recorded.
const CopyRecord* StateCopyRecord(const char* NameSt, CopyRecord* r);
int StateRecordedFile(const char* NameSt, unsigned int* Disc, unsigned long long* Length, unsigned long long* Hash,
                      unsigned long long* Lost);

// Whether the take file NameSt (OutFilePath followed by its name) holds
// nothing yet and has no part recorded: then it is written as a fresh carve
// writes it, TakeWriteBegin, its bytes through TakeSeen, TakeWriteEnd.
int TakeFileIsFresh(const char* NameSt);
void TakeWriteBegin(const char* NameSt, ImagePos H, const unsigned char* Header);
void TakeSeen(const void* Data, size_t Len);
// How a take's part ended: at the model's signature (the take's end), at
// the split-file marker (the take goes on on the next disc), or cut by the
// end of its image; '-' not known (a state of version 1).
enum { EndSignature = 'S', EndMarker = 'M', EndCut = 'X', EndUnknown = '-' };
void TakeWriteEnd(ImagePos DataStart, ImagePos DataStop, char End);

// A take for a file that is not fresh: decides against the state and the
// file's bytes, says what it does in one line, and writes what is needed.
// 1 when the file then holds the take as this image has it (written, or
// there already), 0 when it keeps a version from a better image, -1 when
// the part is needed but the file is read-only (TakeReadOnly).
int PlaceTake(FILE* fin, const char* NameSt, ImagePos H, const unsigned char* Header,
              ImagePos DataStart, ImagePos DataStop, char End);

// Files below the output path OutFilePath (take files, the state and its
// tail) are opened without following a link and only when regular files.
// TakeOpenOut ends the run with "ERROR creating What named Path" when it
// cannot; TakeRefused prints that line, notes status 3 and returns 1 when a
// link or anything but a regular file lies at Path or on its way.
FILE* TakeOpenOut(const char* Path, const char* Mode, const char* What);
int TakeRefused(const char* Path, const char* What);
// A take file that is read-only (OwnIsReadOnly) before anything of it or
// of its state is changed: says so and how to clear it, notes status 3 and
// returns 1; the take is not written and the carve goes on.
int TakeReadOnly(const char* Path);
// The same for the state file or its tail, where nothing may be carved.
int TakeStateReadOnly(void);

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
