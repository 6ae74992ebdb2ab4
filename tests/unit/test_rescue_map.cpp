// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue map: ranges kept in order and joined as sectors are marked,
// the bytes a file loses, and GNU ddrescue's mapfile read and written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Fixture.h"
#include "RescueMap.h"

namespace {

namespace fs = std::filesystem;

std::string statusOf(unsigned long long n) {
  std::string s(n, ' ');
  for (unsigned int i = 0; i < MapCount(); i++) {
    const MapRange* r = MapAt(i);
    for (unsigned long long p = r->Pos; p < r->Pos + r->Size && p < n; p++) s[p] = r->Status;
  }
  return s;
}

// Every byte's status against a plain array, after random marks; the ranges
// stay sorted, disjoint and joined.
TEST(RescueMap, MarksMatchAByteByByteModel) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; round++) {
    MapClear();
    std::string model(300, ' ');
    for (int op = 0; op < 40; op++) {
      unsigned long long pos = random() % 280, size = 1 + random() % 40;
      if (pos + size > 300) size = 300 - pos;
      char st = "?*/-+"[random() % 5];
      ASSERT_TRUE(MapSet(pos, size, st));
      for (unsigned long long p = pos; p < pos + size; p++) model[p] = st;
    }
    ASSERT_EQ(statusOf(300), model);
    for (unsigned int i = 1; i < MapCount(); i++) {
      const MapRange *a = MapAt(i - 1), *b = MapAt(i);
      ASSERT_LE(a->Pos + a->Size, b->Pos);
      ASSERT_FALSE(a->Pos + a->Size == b->Pos && a->Status == b->Status) << "not joined at " << b->Pos;
    }
    for (int q = 0; q < 20; q++) {
      unsigned long long from = random() % 300, to = from + random() % (301 - from);
      unsigned long long lost = 0;
      for (unsigned long long p = from; p < to; p++) lost += model[p] != '+';
      ASSERT_EQ(LostBytes(from, to), lost) << from << ".." << to;
    }
  }
}

TEST(RescueMap, NoMapLosesNothing) {
  MapClear();
  EXPECT_FALSE(MapLoaded());
  EXPECT_EQ(LostBytes(0, 1000), 0u);
  MapRange r;
  EXPECT_FALSE(NextLost(0, &r));
}

TEST(RescueMap, NextLostWalksTheDamage) {
  MapClear();
  MapSet(0, 10 * 2048, '+');
  MapSet(3 * 2048, 2048, '-');
  MapSet(7 * 2048, 2 * 2048, '?');
  MapRange r;
  ASSERT_TRUE(NextLost(0, &r));
  EXPECT_EQ(r.Pos, 3u * 2048);
  EXPECT_EQ(r.Size, 2048u);
  ASSERT_TRUE(NextLost(3 * 2048 + 100, &r));  // clipped to where the walk stands
  EXPECT_EQ(r.Pos, 3u * 2048 + 100);
  ASSERT_TRUE(NextLost(4 * 2048, &r));
  EXPECT_EQ(r.Pos, 7u * 2048);
  EXPECT_EQ(r.Status, '?');
  EXPECT_FALSE(NextLost(9 * 2048, &r));
  // Past what the map covers counts as lost.
  EXPECT_EQ(LostBytes(9 * 2048, 11 * 2048), 2048u);
}

class MapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fixture::scratchDir("discsift-map-");
    path_ = dir_ + "/disc.iso.map";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string dir_, path_;
};

// A map as GNU ddrescue writes it, ranges not on sector boundaries, every status.
TEST_F(MapFile, ReadsDdrescuesOwnMap) {
  put("# Mapfile. Created by GNU ddrescue version 1.27\n"
      "# Command line: ddrescue -b2048 -d /dev/sr0 disc.iso disc.iso.map\n"
      "# current_pos  current_status  current_pass\n"
      "0x00010000     +               1\n"
      "#      pos        size  status\n"
      "0x00000000  0x00010000  +\n"
      "0x00010000  0x00000100  *\n"
      "0x00010100  0x00000700  /\n"
      "0x00010800  0x00000800  -\n"
      "0x00011000  0x00000800  ?\n"
      "0x00011800  0x0000E800  +\n");
  ASSERT_TRUE(ReadRescueMap(path_.c_str()));
  EXPECT_TRUE(MapLoaded());
  EXPECT_EQ(LostBytes(0, 0x20000), 0x1800u);
  EXPECT_EQ(LostBytes(0x10080, 0x10100), 0x80u);
  EXPECT_EQ(LostBytes(0x11800, 0x20000), 0u);
}

TEST_F(MapFile, WrittenMapReadsBackTheSame) {
  MapClear();
  MapSet(0, 0x100000, '+');
  MapSet(0x4000, 0x800, '-');
  MapSet(0x80000, 0x10000, '?');
  const std::string before = statusOf(0x100000);
  ASSERT_TRUE(WriteRescueMap(path_.c_str(), 0x80000, '?'));
  EXPECT_FALSE(fs::exists(path_ + ".new"));
  MapClear();
  ASSERT_TRUE(ReadRescueMap(path_.c_str()));
  EXPECT_EQ(statusOf(0x100000), before);
  EXPECT_EQ(MapCount(), 5u);
}

// Not a map: refused whole, and nothing of it is kept.
TEST_F(MapFile, RefusesWhatIsNoMap) {
  const char* const cases[] = {
      "",                                               // no status line
      "0x0 +\n0x0 0x800 +\n0x400 0x800 -\n",            // ranges overlap
      "0x0 +\n0x0 0x800 x\n",                           // unknown status
      "0x0 +\n0x0 0 +\n",                               // empty range
      "0x0 +\n0x0 0x800\n",                             // status missing
      "0x0 +\nzero 0x800 +\n",                          // not a number
      "0x0 +\n0x0 -0x800 +\n",                          // negative size
      "0x0 +\n0xFFFFFFFFFFFFFFFF 0x800 +\n",            // runs past 2^64
      "SONG1 This directory has files for a song\n",    // some other text
  };
  for (const char* text : cases) {
    put(text);
    EXPECT_FALSE(ReadRescueMap(path_.c_str())) << text;
    EXPECT_FALSE(MapLoaded()) << text;
    EXPECT_EQ(MapCount(), 0u) << text;
  }
  EXPECT_FALSE(ReadRescueMap((path_ + "-missing").c_str()));
}

}  // namespace
