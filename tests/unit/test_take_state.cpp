// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the take state that the binary's output shows only in part:
// the hash of the state file, which of two versions of a part holds more of
// it, and when two versions agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixture.h"
#include "TakeState.h"

namespace {

// XXH64 with seed 0, as published with the function.
TEST(TakeHash, KnownValues) {
  EXPECT_EQ(HashBytes("", 0), 0xEF46DB3751D8E999ull);
  EXPECT_EQ(HashBytes("a", 1), 0xD24EC4F1A98C6E5Bull);
  EXPECT_EQ(HashBytes("abc", 3), 0x44BC2CF5AD770999ull);
}

// The bytes of a take reach the hash in pieces of any size.
TEST(TakeHash, PiecesGiveTheHashOfTheWhole) {
  const fixture::Bytes data = fixture::audio(10000, 3);
  for (size_t len : {size_t(0), size_t(31), size_t(32), size_t(33), size_t(100), size_t(10000)}) {
    const unsigned long long whole = HashBytes(data.data(), len);
    for (size_t piece : {size_t(1), size_t(7), size_t(32), size_t(45), size_t(4096)}) {
      TakeHash h;
      HashStart(&h);
      for (size_t at = 0; at < len; at += piece) HashAdd(&h, data.data() + at, std::min(piece, len - at));
      EXPECT_EQ(HashEnd(&h), whole) << len << " in pieces of " << piece;
    }
  }
}

TEST(TakeState, SectorsAgreeWhereOneSideIsZeroFilled) {
  fixture::Bytes good = fixture::audio(3 * 2048 + 100, 1), damaged = good, other = fixture::audio(good.size(), 2);
  EXPECT_TRUE(SectorsAgree(good.data(), damaged.data(), good.size()));
  std::fill(damaged.begin() + 2048, damaged.begin() + 4096, 0);  // one sector unreadable
  std::fill(damaged.begin() + 3 * 2048, damaged.end(), 0);       // and the short last one
  EXPECT_TRUE(SectorsAgree(good.data(), damaged.data(), good.size()));
  EXPECT_TRUE(SectorsAgree(damaged.data(), good.data(), good.size()));
  EXPECT_FALSE(SectorsAgree(good.data(), other.data(), good.size()));
  // Zeros inside a sector that also holds other bytes are no unreadable sector.
  damaged = good;
  std::fill(damaged.begin() + 10, damaged.begin() + 2000, 0);
  EXPECT_FALSE(SectorsAgree(good.data(), damaged.data(), good.size()));
}

struct Versions {
  const char* what;
  TakePartInfo New, Old;  // Length, Hash, Lost, Zero, CutByEnd
  bool better;
};

void PrintTo(const Versions& v, std::ostream* os) { *os << v.what; }

class Better : public ::testing::TestWithParam<Versions> {};

TEST_P(Better, HoldsMoreOfThePart) { EXPECT_EQ(TakeBetter(&GetParam().New, &GetParam().Old), GetParam().better); }

INSTANTIATE_TEST_SUITE_P(
    Rules, Better,
    ::testing::Values(Versions{"fewer zero-filled bytes", {9000, 1, 0, 0, 0}, {9000, 2, 2048, 2048, 0}, true},
                      Versions{"more zero-filled bytes", {9000, 1, 2048, 2048, 0}, {9000, 2, 0, 0, 0}, false},
                      Versions{"the same, lost bytes decide", {9000, 1, 0, 4096, 0}, {9000, 2, 2048, 4096, 0}, true},
                      Versions{"a tie keeps the old", {9000, 1, 0, 2048, 0}, {9000, 2, 0, 2048, 0}, false},
                      Versions{"whole against cut by the image's end", {9000, 1, 0, 0, 0}, {5000, 2, 0, 0, 1}, true},
                      Versions{"cut by the image's end against whole", {9999, 1, 0, 0, 1}, {9000, 2, 0, 0, 0}, false},
                      Versions{"the shorter of two whole: an end mark found", {9000, 1, 0, 0, 0},
                               {30000, 2, 2048, 2048, 0}, true},
                      Versions{"the longer of two whole: an end mark missed", {30000, 1, 2048, 2048, 0},
                               {9000, 2, 0, 0, 0}, false},
                      Versions{"the longer of two cut short", {7000, 1, 0, 0, 1}, {5000, 2, 0, 0, 1}, true}));

}  // namespace
