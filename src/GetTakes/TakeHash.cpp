// SPDX-License-Identifier: GPL-3.0-or-later
// The hash of a take's part: XXH64 (seed 0), fed in pieces as the part's
// bytes are copied, so that a re-run can tell the bytes already in a take
// file from others without keeping them.
#include <string.h>

#include "TakeState.h"

// Computes a 64-bit hash piecewise: HashStart sets four lanes, HashAdd runs each full 32-byte
// stripe through them and keeps up to 31 leftover bytes in Buf, and HashEnd merges the lanes, or
// uses P5 when under 32 bytes came in, then folds in the total length and the leftover bytes.
// Feeding the same bytes in any split gives the result HashBytes gives for them whole.
static const unsigned long long P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full,
                                P3 = 0x165667B19E3779F9ull, P4 = 0x85EBCA77C2B2AE63ull,
                                P5 = 0x27D4EB2F165667C5ull;

// Every caller passes r from 1 to 31, so neither shift is by 64, which C leaves undefined.
static unsigned long long Rotl(unsigned long long x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian 64-bit words: one load where the processor is little-endian.
static unsigned long long Read64(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  unsigned long long v;
  memcpy(&v, p, 8);
  return v;
#else
  unsigned long long v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
#endif
}

static unsigned long long Read32(const unsigned char* p) {
  return (unsigned long long)p[0] | (unsigned long long)p[1] << 8 | (unsigned long long)p[2] << 16 |
         (unsigned long long)p[3] << 24;
}

static unsigned long long Round(unsigned long long Acc, unsigned long long Input) {
  return Rotl(Acc + Input * P2, 31) * P1;
}

static unsigned long long MergeRound(unsigned long long Acc, unsigned long long Val) {
  return (Acc ^ Round(0, Val)) * P1 + P4;
}

void HashStart(TakeHash* h) {
  h->V[0] = P1 + P2;
  h->V[1] = P2;
  h->V[2] = 0;
  // Unsigned arithmetic wraps, so this is P1 negated modulo 2^64.
  h->V[3] = 0 - P1;
  h->Total = 0;
  h->BufLen = 0;
}

static void HashStripes(TakeHash* h, const unsigned char* p, size_t Stripes) {
  unsigned long long v0 = h->V[0], v1 = h->V[1], v2 = h->V[2], v3 = h->V[3];
  for (; Stripes > 0; Stripes--, p += 32) {
    v0 = Round(v0, Read64(p));
    v1 = Round(v1, Read64(p + 8));
    v2 = Round(v2, Read64(p + 16));
    v3 = Round(v3, Read64(p + 24));
  }
  h->V[0] = v0, h->V[1] = v1, h->V[2] = v2, h->V[3] = v3;
}

void HashAdd(TakeHash* h, const void* Data, size_t Len) {
  const unsigned char* p = (const unsigned char*)Data;
  h->Total += Len;
  if (h->BufLen > 0) {
    // Bytes held from an earlier call are topped up to one stripe first; with BufLen 20 and Len 5,
    // Take is 5, BufLen becomes 25 and the call returns.
    size_t Take = 32 - h->BufLen < Len ? 32 - h->BufLen : Len;
    memcpy(h->Buf + h->BufLen, p, Take);
    h->BufLen += (unsigned int)Take;
    p += Take;
    Len -= Take;
    if (h->BufLen < 32) return;
    HashStripes(h, h->Buf, 1);
    h->BufLen = 0;
  }
  HashStripes(h, p, Len / 32);
  // With Len 70 two stripes are hashed and the last 6 bytes stay in Buf.
  p += Len / 32 * 32;
  Len %= 32;
  memcpy(h->Buf, p, Len);
  h->BufLen = (unsigned int)Len;
}

unsigned long long HashEnd(const TakeHash* h) {
  unsigned long long r;
  // Total, not BufLen, tells whether any stripe went through the lanes.
  if (h->Total >= 32) {
    r = Rotl(h->V[0], 1) + Rotl(h->V[1], 7) + Rotl(h->V[2], 12) + Rotl(h->V[3], 18);
    for (int i = 0; i < 4; i++) r = MergeRound(r, h->V[i]);
  } else {
    r = P5;
  }
  r += h->Total;
  const unsigned char* p = h->Buf;
  unsigned int Len = h->BufLen;
  // The tail is taken as 8-byte words, then one 4-byte word, then single bytes: BufLen 13 gives
  // one of each.
  for (; Len >= 8; Len -= 8, p += 8) r = Rotl(r ^ Round(0, Read64(p)), 27) * P1 + P4;
  if (Len >= 4) {
    r = Rotl(r ^ (Read32(p) * P1), 23) * P2 + P3;
    Len -= 4;
    p += 4;
  }
  for (; Len > 0; Len--, p++) r = Rotl(r ^ (*p * P5), 11) * P1;
  r ^= r >> 33;
  r *= P2;
  r ^= r >> 29;
  r *= P3;
  r ^= r >> 32;
  return r;
}

unsigned long long HashBytes(const void* Data, size_t Len) {
  TakeHash h;
  HashStart(&h);
  HashAdd(&h, Data, Len);
  return HashEnd(&h);
}

