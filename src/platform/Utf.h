// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 and UTF-16 for the Windows layer, strict both ways: a lone
// surrogate, an overlong or cut-short sequence is refused, never replaced.
// Plain code that compiles on any system, so that its callers' rules are
// tested everywhere; UTF-16 units are uint16_t (wchar_t on Windows).
#ifndef DISCSIFT_UTF_H
#define DISCSIFT_UTF_H

#include <stddef.h>
#include <stdint.h>

// Decodes the UTF-8 sequence at S (Len bytes available) into *Code; the
// length of the sequence, or 0 when it is not valid UTF-8 (also when Len
// ends inside it).
size_t Utf8Decode(const unsigned char* S, size_t Len, uint32_t* Code);
// Whether the first Len bytes at S are the start of a valid sequence that
// needs more bytes than Len.
int Utf8Incomplete(const unsigned char* S, size_t Len);
// Encodes Code as UTF-8 into Out (4 bytes room); its length.
size_t Utf8Encode(uint32_t Code, char* Out);

// Converts the NUL-terminated UTF-8 text In into NUL-terminated UTF-16 in
// Out (OutLen units with the NUL): its length in units, or -1 when In is
// not valid UTF-8 or does not fit.
long Utf8ToUtf16(const char* In, uint16_t* Out, size_t OutLen);
// Converts Len UTF-16 units into NUL-terminated UTF-8 in Out (OutLen bytes
// with the NUL): its length in bytes, or -1 for a lone surrogate or when it
// does not fit.
long Utf16ToUtf8(const uint16_t* In, size_t Len, char* Out, size_t OutLen);

#endif
