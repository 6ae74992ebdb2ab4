// SPDX-License-Identifier: GPL-3.0-or-later
// The sectors of a CD data track as raw images hold them: 2352 bytes (sync,
// header, user data, EDC and ECC), 2448 with 96 subchannel bytes after
// them, or 2336 (Mode 2 without sync and header). The 2048 bytes of user
// data of a Mode 1 or Mode 2 Form 1 sector are what an .iso of the disc holds.
#ifndef DISCSIFT_CDSECTOR_H
#define DISCSIFT_CDSECTOR_H

// How a sector of the image is laid out.
enum SectorLayout {
  Cooked2048,  // user data only, as in an .iso
  RawSync,     // 2352 or 2448 bytes: sync, header, then the mode's fields
  Mode2Bare    // 2336 bytes: a Mode 2 sector without sync and header
};

// What a sector holds.
enum SectorCheck {
  SectorGood,    // Mode 1 or Mode 2 Form 1, EDC matches
  SectorLost,    // no sync, a broken header, or not Mode 1 / Mode 2 Form 1
  SectorBadEdc   // user data whose EDC does not match
};

// The CD's EDC: the CRC of polynomial 0x8001801B, bits reflected, no
// initial or final inversion.
unsigned int CdEdc(const unsigned char* Bytes, unsigned int Len);

// The 12-byte sync pattern: 00, ten FF, 00.
int IsCdSync(const unsigned char* At);

// Checks one sector of Layout (Raw: at least 2352 bytes) and sets *Data to
// the offset of its 2048 bytes of user data. For RawSync, *Lba is set to
// the address its header holds (minus the 150 sectors of the lead-in
// offset), or NoCdAddress when the header holds none.
#define NoCdAddress (-1000000L)
int CheckCdSector(const unsigned char* Raw, int Layout, unsigned int* Data, long* Lba);

#endif
