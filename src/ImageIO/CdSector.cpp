// SPDX-License-Identifier: GPL-3.0-or-later
// Sync, header, subheader and EDC of a CD data sector.
#include "CdSector.h"

#include <string.h>

// Slicing-by-16 tables of the reflected polynomial 0x8001801B (0xD8018001):
// the EDC of every sector of a raw image is checked, so it must keep up
// with reading the image.
static unsigned int EdcTable[16][256];
static int EdcReady;

static void MakeEdcTables(void) {
  for (unsigned int i = 0; i < 256; i++) {
    unsigned int c = i;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0);
    EdcTable[0][i] = c;
  }
  for (unsigned int i = 0; i < 256; i++)
    for (int t = 1; t < 16; t++) EdcTable[t][i] = (EdcTable[t - 1][i] >> 8) ^ EdcTable[0][EdcTable[t - 1][i] & 0xFF];
  EdcReady = 1;
}

static unsigned int Le32At(const unsigned char* p) {
  return (unsigned int)p[0] | (unsigned int)p[1] << 8 | (unsigned int)p[2] << 16 | (unsigned int)p[3] << 24;
}

unsigned int CdEdc(const unsigned char* p, unsigned int Len) {
  if (!EdcReady) MakeEdcTables();
  unsigned int c = 0;
  while (Len >= 16) {
    const unsigned int a = Le32At(p) ^ c, b = Le32At(p + 4), d = Le32At(p + 8), e = Le32At(p + 12);
    c = EdcTable[15][a & 0xFF] ^ EdcTable[14][(a >> 8) & 0xFF] ^ EdcTable[13][(a >> 16) & 0xFF] ^ EdcTable[12][a >> 24] ^
        EdcTable[11][b & 0xFF] ^ EdcTable[10][(b >> 8) & 0xFF] ^ EdcTable[9][(b >> 16) & 0xFF] ^ EdcTable[8][b >> 24] ^
        EdcTable[7][d & 0xFF] ^ EdcTable[6][(d >> 8) & 0xFF] ^ EdcTable[5][(d >> 16) & 0xFF] ^ EdcTable[4][d >> 24] ^
        EdcTable[3][e & 0xFF] ^ EdcTable[2][(e >> 8) & 0xFF] ^ EdcTable[1][(e >> 16) & 0xFF] ^ EdcTable[0][e >> 24];
    p += 16;
    Len -= 16;
  }
  while (Len--) c = (c >> 8) ^ EdcTable[0][(c ^ *p++) & 0xFF];
  return c;
}

int IsCdSync(const unsigned char* At) {
  static const unsigned char Sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  return memcmp(At, Sync, 12) == 0;
}

static int Bcd(unsigned char b) { return (b >> 4) < 10 && (b & 15) < 10 ? (b >> 4) * 10 + (b & 15) : -1; }

// A Mode 2 sector from its subheader on (Sub: 8 bytes, the same four twice):
// Form 1 with its EDC checked, or lost.
static int CheckForm1(const unsigned char* Sub) {
  if (memcmp(Sub, Sub + 4, 4) != 0 || (Sub[2] & 0x20) != 0) return SectorLost;
  return CdEdc(Sub, 8 + 2048) == Le32At(Sub + 8 + 2048) ? SectorGood : SectorBadEdc;
}

int CheckCdSector(const unsigned char* Raw, int Layout, unsigned int* Data, long* Lba) {
  if (Layout == Cooked2048) {
    *Data = 0;
    return SectorGood;
  }
  if (Layout == Mode2Bare) {
    *Data = 8;
    return CheckForm1(Raw);
  }
  *Lba = NoCdAddress;
  *Data = 16;
  if (!IsCdSync(Raw)) return SectorLost;
  const int M = Bcd(Raw[12]), S = Bcd(Raw[13]), F = Bcd(Raw[14]);
  if (M >= 0 && S >= 0 && S < 60 && F >= 0 && F < 75) *Lba = (M * 60L + S) * 75 + F - 150;
  if (Raw[15] == 1) return CdEdc(Raw, 2064) == Le32At(Raw + 2064) ? SectorGood : SectorBadEdc;
  if (Raw[15] == 2) {
    *Data = 24;
    return CheckForm1(Raw + 16);
  }
  return SectorLost;
}
