// SPDX-License-Identifier: GPL-3.0-or-later
// The CD sector checks: the EDC against its catalogued check value and the
// fixture's bit-by-bit one, and what a sector's header and EDC make of it.
#include <gtest/gtest.h>

#include "CdImages.h"
#include "CdSector.h"

using fixture::Bytes;
using fixture::CdMode;

TEST(CdEdc, CheckValueAndTheBitwiseCrc) {
  const unsigned char Check[] = "123456789";
  EXPECT_EQ(CdEdc(Check, 9), 0x6EC2EDC4u);  // CRC-32/CD-ROM-EDC
  Bytes b = fixture::audio(5000, 7);
  for (unsigned int n : {0u, 1u, 3u, 4u, 5u, 2064u, 2056u, 4999u})
    EXPECT_EQ(CdEdc(b.data(), n), fixture::cdEdc(b.data(), n)) << n;
}

TEST(CdSectorCheck, ModesHeadersAndEdc) {
  Bytes user = fixture::audio(2048, 3);
  unsigned int Data;
  long Lba;
  Bytes m1 = fixture::rawSectors(user, CdMode::Mode1, 2352, 1234);
  EXPECT_EQ(CheckCdSector(m1.data(), RawSync, &Data, &Lba), SectorGood);
  EXPECT_EQ(Data, 16u);
  EXPECT_EQ(Lba, 1234);
  Bytes m2 = fixture::rawSectors(user, CdMode::Mode2Form1, 2352, 0);
  EXPECT_EQ(CheckCdSector(m2.data(), RawSync, &Data, &Lba), SectorGood);
  EXPECT_EQ(Data, 24u);
  EXPECT_EQ(Lba, 0);
  Bytes bare = fixture::rawSectors(user, CdMode::Mode2Form1, 2336, 0);
  EXPECT_EQ(CheckCdSector(bare.data(), Mode2Bare, &Data, &Lba), SectorGood);
  EXPECT_EQ(Data, 8u);

  Bytes e = m1;
  fixture::breakEdc(e, 2352, 0, CdMode::Mode1);
  EXPECT_EQ(CheckCdSector(e.data(), RawSync, &Data, &Lba), SectorBadEdc);
  e = m1;
  e[16 + 100] ^= 1;  // a flipped bit of user data
  EXPECT_EQ(CheckCdSector(e.data(), RawSync, &Data, &Lba), SectorBadEdc);
  e = m1;
  fixture::breakSync(e, 2352, 0);
  EXPECT_EQ(CheckCdSector(e.data(), RawSync, &Data, &Lba), SectorLost);
  e = m1;
  e[15] = 0;  // mode 0: no user data
  EXPECT_EQ(CheckCdSector(e.data(), RawSync, &Data, &Lba), SectorLost);
  e = m2;
  e[18] |= 0x20, e[22] |= 0x20;  // Form 2
  EXPECT_EQ(CheckCdSector(e.data(), RawSync, &Data, &Lba), SectorLost);
  e = m2;
  e[18] ^= 0x01;  // the subheader's two copies differ
  EXPECT_EQ(CheckCdSector(e.data(), RawSync, &Data, &Lba), SectorLost);
}
