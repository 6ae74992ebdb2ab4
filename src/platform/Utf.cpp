// SPDX-License-Identifier: GPL-3.0-or-later
// Strict UTF-8 and UTF-16 conversions.
#include "Utf.h"

// The lead byte fixes the length n, its payload bits and the lowest code point allowed; each
// continuation byte then adds six bits. For example, E2 82 AC gives n = 3 and c = 0x2, then 0x82,
// then 0x20AC, which is at least 0x800, so it returns 3.
size_t Utf8Decode(const unsigned char* S, size_t Len, uint32_t* Code) {
  if (Len == 0) return 0;
  unsigned char b = S[0];
  if (b < 0x80) {
    *Code = b;
    return 1;
  }
  size_t n;
  uint32_t c, Min;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and a lead above 0xF4 would pass
  // 0x10FFFF, so none of them gets a length.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, c = b & 0x1F, Min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, c = b & 0x0F, Min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, c = b & 0x07, Min = 0x10000;
  } else {
    return 0;
  }
  // A cut-short sequence returns 0, just like an invalid one; Utf8Incomplete is what tells them
  // apart.
  if (Len < n) return 0;
  for (size_t i = 1; i < n; i++) {
    if ((S[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (S[i] & 0x3F);
  }
  // Min refuses overlong forms. The upper bound catches F4 90 and above, and the range refuses
  // encoded surrogates.
  if (c < Min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *Code = c;
  return n;
}

// Only 1 to 3 bytes can be an unfinished start, because no sequence is longer than 4.
int Utf8Incomplete(const unsigned char* S, size_t Len) {
  if (Len == 0 || Len > 3) return 0;
  unsigned char b = S[0];
  size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  // An invalid lead (n = 0) or a sequence that already has all its bytes is not incomplete.
  if (n <= Len) return 0;
  for (size_t i = 1; i < Len; i++)
    if ((S[i] & 0xC0) != 0x80) return 0;
  // The second byte already rules out overlong forms and surrogates.
  if (Len >= 2) {
    unsigned char s = S[1];
    if ((b == 0xE0 && s < 0xA0) || (b == 0xED && s > 0x9F) || (b == 0xF0 && s < 0x90) ||
        (b == 0xF4 && s > 0x8F))
      return 0;
  }
  return 1;
}

// The length comes from the thresholds alone, so Code is taken to be a scalar value; 0x20AC
// becomes E2 82 AC.
size_t Utf8Encode(uint32_t Code, char* Out) {
  unsigned char* o = (unsigned char*)Out;
  if (Code < 0x80) {
    o[0] = (unsigned char)Code;
    return 1;
  }
  if (Code < 0x800) {
    o[0] = (unsigned char)(0xC0 | (Code >> 6));
    o[1] = (unsigned char)(0x80 | (Code & 0x3F));
    return 2;
  }
  if (Code < 0x10000) {
    o[0] = (unsigned char)(0xE0 | (Code >> 12));
    o[1] = (unsigned char)(0x80 | ((Code >> 6) & 0x3F));
    o[2] = (unsigned char)(0x80 | (Code & 0x3F));
    return 3;
  }
  o[0] = (unsigned char)(0xF0 | (Code >> 18));
  o[1] = (unsigned char)(0x80 | ((Code >> 12) & 0x3F));
  o[2] = (unsigned char)(0x80 | ((Code >> 6) & 0x3F));
  o[3] = (unsigned char)(0x80 | (Code & 0x3F));
  return 4;
}

long Utf8ToUtf16(const char* In, uint16_t* Out, size_t OutLen) {
  const unsigned char* s = (const unsigned char*)In;
  size_t Len = 0;
  while (s[Len] != 0) Len++;
  size_t o = 0;
  for (size_t i = 0; i < Len;) {
    uint32_t c;
    size_t n = Utf8Decode(s + i, Len - i, &c);
    if (n == 0) return -1;
    i += n;
    // For example, U+1F600 minus 0x10000 is 0xF600, which splits into D83D and DE00.
    if (c >= 0x10000) {
      // The comparison is >= so that one unit always stays free for the NUL.
      if (o + 2 >= OutLen) return -1;
      c -= 0x10000;
      Out[o++] = (uint16_t)(0xD800 | (c >> 10));
      Out[o++] = (uint16_t)(0xDC00 | (c & 0x3FF));
    } else {
      if (o + 1 >= OutLen) return -1;
      Out[o++] = (uint16_t)c;
    }
  }
  // Empty input writes only the NUL, so OutLen must be at least 1.
  if (o >= OutLen) return -1;
  Out[o] = 0;
  return (long)o;
}

// A low surrogate first, or a high one without a low one after it, gives -1. For example, D83D
// DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
long Utf16ToUtf8(const uint16_t* In, size_t Len, char* Out, size_t OutLen) {
  size_t o = 0;
  for (size_t i = 0; i < Len; i++) {
    uint32_t c = In[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return -1;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= Len || In[i + 1] < 0xDC00 || In[i + 1] > 0xDFFF) return -1;
      c = 0x10000 + ((c - 0xD800) << 10) + (In[i + 1] - 0xDC00u);
      i++;
    }
    char Seq[4];
    size_t n = Utf8Encode(c, Seq);
    if (o + n >= OutLen) return -1;
    for (size_t k = 0; k < n; k++) Out[o++] = Seq[k];
  }
  if (o >= OutLen) return -1;
  Out[o] = 0;
  return (long)o;
}
