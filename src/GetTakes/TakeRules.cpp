// SPDX-License-Identifier: GPL-3.0-or-later
// Zero-filled sectors, and which of two versions of a part holds more of it.
#include <string.h>

#include "TakeState.h"
#include "TakeTable.h"

int AllZero(const unsigned char* p, size_t Len) {
  for (size_t i = 0; i < Len; i++)
    if (p[i] != 0) return 0;
  return 1;
}

void ZeroStart(ZeroCount* z) {
  z->Zero = 0;
  z->InSector = 0;
  z->SectorZero = 1;
}

// Bytes may arrive in pieces that split a sector, so InSector and SectorZero carry one sector's
// progress across calls: adding half a sector of zeros, then the other half, counts the whole
// sector once it fills.
void ZeroAdd(ZeroCount* z, const unsigned char* p, size_t Len) {
  while (Len > 0) {
    size_t n = SectorLen - z->InSector < Len ? SectorLen - z->InSector : Len;
    if (z->SectorZero && !AllZero(p, n)) z->SectorZero = 0;
    z->InSector += (unsigned int)n;
    p += n;
    Len -= n;
    if (z->InSector == SectorLen) {
      if (z->SectorZero) z->Zero += SectorLen;
      z->InSector = 0;
      z->SectorZero = 1;
    }
  }
}

unsigned long long ZeroEnd(const ZeroCount* z) {
  // A trailing partial sector that is zero so far also counts, so a part ending mid-sector is
  // weighed by its zero bytes too.
  return z->Zero + (z->InSector > 0 && z->SectorZero ? z->InSector : 0);
}

int TakeBetter(const TakePartInfo* New, const TakePartInfo* Old) {
  if ((New->CutByEnd != 0) != (Old->CutByEnd != 0)) return !New->CutByEnd;
  // Whole versions prefer the shorter, since a hidden end mark only lengthens; cut versions prefer
  // the longer.
  if (New->Length != Old->Length) return New->CutByEnd ? New->Length > Old->Length : New->Length < Old->Length;
  if (New->Zero != Old->Zero) return New->Zero < Old->Zero;
  return New->Lost < Old->Lost;
}

int SectorsCovered(const unsigned char* File, const unsigned char* Image, size_t Len) {
  for (size_t At = 0; At < Len; At += SectorLen) {
    size_t n = Len - At < SectorLen ? Len - At : SectorLen;
    // Unlike SectorsAgree, only the file's sector may be zero-filled; the last sector may be
    // shorter than SectorLen.
    if (memcmp(File + At, Image + At, n) != 0 && !AllZero(File + At, n)) return 0;
  }
  return 1;
}

int SectorsAgree(const unsigned char* A, const unsigned char* B, size_t Len) {
  for (size_t At = 0; At < Len; At += SectorLen) {
    size_t n = Len - At < SectorLen ? Len - At : SectorLen;
    if (memcmp(A + At, B + At, n) != 0 && !AllZero(A + At, n) && !AllZero(B + At, n)) return 0;
  }
  return 1;
}
