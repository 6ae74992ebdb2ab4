// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a song record or event list carved from this image may replace
// the file of that name already in the song folder: a worse copy (from a
// damaged image, or one cut short) never replaces a better one.
#ifndef DISCSIFT_REPLACE_H
#define DISCSIFT_REPLACE_H

#include <stddef.h>

// What an earlier carve recorded of the file there (the take state's
// record of it): its length and the bytes its image's map marked lost.
struct CopyRecord {
  unsigned long long Length, Lost;
};

// Path: the file to write (RootLen: the length of the output path before
// it). LostBytes: the bytes of this copy that the image's map marks lost;
// CutShort: the end of the image cuts this copy short; There: the record of
// the file there, NULL when none is known. A whole copy always may be
// written; a damaged one where no file is there, or over a file of the
// recorded length that lost more bytes than this copy (a copy cut short
// never replaces a file: what it lacks cannot be weighed).
int CopyMayReplace(const char* Path, size_t RootLen, unsigned long long LostBytes, int CutShort,
                   const CopyRecord* There);

#endif
