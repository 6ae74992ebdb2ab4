// SPDX-License-Identifier: GPL-3.0-or-later
// Raw images (.bin, .img, .mdf): whole sectors of 2352 bytes, or 2448 with
// the subchannel bytes, told apart by the distance between sync patterns.
#include <string.h>

#include "CdSector.h"
#include "ImageFormats.h"

// The first sync is looked for within this many bytes: a rescue leaves the
// sectors it could not read zero-filled, sector 0 among them.
#define SyncSearch (16u * 2448u)

int FindRawTrack(const unsigned char* Head, unsigned int HeadLen, ImagePos FileLen, DataTrack* t) {
  static const unsigned int Sizes[2] = {2352, 2448};
  for (unsigned int s = 0; s < SyncSearch && s + 12 <= HeadLen; s++) {
    if (Head[s] != 0 || !IsCdSync(Head + s)) continue;
    // The nearest later sync at a whole number of sectors gives the size.
    for (unsigned int k = 1; s + k * Sizes[0] + 12 <= HeadLen; k++)
      for (unsigned int i = 0; i < 2; i++) {
        const unsigned int Size = Sizes[i];
        if (s + k * Size + 12 > HeadLen || !IsCdSync(Head + s + k * Size)) continue;
        t->SectorSize = Size;
        t->Origin = s % Size;
        t->Sectors = (FileLen - t->Origin) / Size;
        t->Tail = (unsigned int)((FileLen - t->Origin) % Size);
        t->Layout = RawSync;
        t->Kind = "raw";
        return 1;
      }
  }
  return 0;
}
