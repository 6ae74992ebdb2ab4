// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a song record or event list carved from this image may replace
// the file of that name already in the song folder: a worse copy (from a
// damaged image, or one cut short) never replaces a better one.
#ifndef DISCSIFT_REPLACE_H
#define DISCSIFT_REPLACE_H

#include <stddef.h>

// Path: the file to write (RootLen: the length of the output path before
// it). LostBytes: the bytes of this copy that the image's map marks lost;
// CutShort: the end of the image cuts this copy short. A whole copy always
// may be written; a damaged one only where no file is there.
int CopyMayReplace(const char* Path, size_t RootLen, unsigned long long LostBytes, int CutShort);

#endif
