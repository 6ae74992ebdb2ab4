// SPDX-License-Identifier: GPL-3.0-or-later
// The rip into an image file, on the simulated drive: every sector in
// order, the progress lines, the drive closed on every path; and the rescue
// of a damaged disc: the order of its passes, the failing READs it costs,
// the kept image and map, a rip cut short, and the resume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RescueMap.h"
#include "SimDrive.h"
#include "Words.h"
#include "cdtoimg.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;
using namespace words;

unsigned char Buffer[DATA_BUF_SIZE];

// The made-up disc's sectors [from, to).
Bytes discSectors(uint32_t from, uint32_t to) {
  Bytes b(2048 * size_t(to - from));
  for (uint32_t k = from; k < to; k++) simdrive::syntheticSector(k, b.data() + 2048 * size_t(k - from));
  return b;
}

class Rip : public ::testing::Test {
 protected:
  void SetUp() override {
    data_buf = Buffer;
    dir_ = fixture::scratchDir("discsift-rip-");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Rips a made-up disc of `sectors` sectors; returns the result, keeps the
  // console output in out_.
  BOOL rip(uint32_t sectors, std::vector<simdrive::Rule> script = {}, const char* name = "disc.img",
           std::vector<simdrive::BadRun> bad = {}, int goneAfterReads = -1) {
    simdrive::Drive d;
    d.medium = simdrive::Drive::Medium::Synthetic;
    d.sectors = sectors_ = sectors;
    d.script = std::move(script);
    d.bad = std::move(bad);
    d.goneAfterReads = goneAfterReads;
    simdrive::configure(d);
    testing::internal::CaptureStdout();
    BOOL r = read_cd_to_image('E', (dir_ / name).string().c_str(), DATA_BUF_SIZE);
    out_ = testing::internal::GetCapturedStdout();
    EXPECT_EQ(simdrive::openHandles(), 0);  // closed on every path
    return r;
  }
  Bytes image() const { return fixture::readFile((dir_ / "disc.img").string()); }
  // The kept image of the made-up disc of `sectors` sectors, and its map.
  fs::path kept(uint32_t sectors, const std::string& suffix = "") const {
    return dir_ / (simdrive::keptImageName(simdrive::tocOf(sectors), suffix));
  }
  // What follows the totals.
  std::string afterTotals() const {
    const std::string totals = words::totals(1, sectors_);
    size_t p = out_.find(totals);
    return p == std::string::npos ? "" : out_.substr(p + totals.size());
  }

  fs::path dir_;
  uint32_t sectors_ = 0;
  std::string out_;
};

struct ProgressCase {
  uint32_t sectors;
  std::string lines;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.sectors << " sectors"; }

class RipProgress : public Rip, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(RipProgress, EverySectorInOrderWithALinePerChunk) {
  const ProgressCase& c = GetParam();
  EXPECT_EQ(rip(c.sectors), 1);
  EXPECT_EQ(afterTotals(), "\n\n" + c.lines);
  EXPECT_EQ(image(), discSectors(0, c.sectors));
}

INSTANTIATE_TEST_SUITE_P(Table, RipProgress,
                         ::testing::Values(ProgressCase{0, ""}, ProgressCase{1, sectorLine(0, 0, 0.0)},
                                           ProgressCase{32, sectorLine(0, 31, 96.9)},
                                           ProgressCase{33, sectorLine(0, 31, 93.9) + sectorLine(32, 32, 97.0)},
                                           ProgressCase{64, sectorLine(0, 31, 48.4) + sectorLine(32, 63, 98.4)}));

TEST_F(Rip, SectorsTheDriveDoesNotDeliverAreZeros) {
  EXPECT_EQ(rip(70, {{simdrive::Command::Read10, 2, -1, simdrive::deliver(1000)}}), 1);
  Bytes want = discSectors(0, 70);
  std::fill(want.begin() + 32 * 2048 + 1000, want.begin() + 64 * 2048, 0);
  EXPECT_EQ(image(), want);
}

TEST_F(Rip, ImageThatCannotBeCreated) {
  EXPECT_EQ(rip(10, {}, "no-such-folder/disc.img"), 0);
  EXPECT_EQ(afterTotals(), cannotCreateImage() + aborting());
  EXPECT_EQ(simdrive::requests().size(), 3u);  // no READ(10)
}

TEST_F(Rip, NeverReadyIsTriedExactlyThreeTimesAndNoImageIsMade) {
  EXPECT_EQ(rip(10, {{simdrive::Command::TestUnitReady, 0, -1, simdrive::checkCondition(0x02, 0x04, 0x01)}}), 0);
  EXPECT_EQ(simdrive::requests().size(), 3u);
  EXPECT_FALSE(fs::exists(dir_ / "disc.img"));
}

TEST_F(Rip, DriveThatCannotBeOpenedIsLeftAlone) {
  simdrive::Drive d;
  d.readWrite = d.readOnly = false;
  simdrive::configure(d);
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_cd_to_image('E', (dir_ / "disc.img").string().c_str(), DATA_BUF_SIZE), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(simdrive::requests().empty());
  EXPECT_EQ(simdrive::closeCalls(), 0);  // nothing to close
  EXPECT_FALSE(fs::exists(dir_ / "disc.img"));
}

}  // namespace

namespace {

using simdrive::BadRun;
using simdrive::Rule;
using Cmd = simdrive::Command;

// Sector ranges [first, last] of the map file at p, with their status.
struct Stretch {
  uint32_t first, last;
  char status;
  bool operator==(const Stretch& o) const { return first == o.first && last == o.last && status == o.status; }
};
void PrintTo(const Stretch& s, std::ostream* os) { *os << s.first << "-" << s.last << " " << s.status; }

std::vector<Stretch> mapOf(const fs::path& p) {
  std::vector<Stretch> m;
  if (ReadRescueMap(p.string().c_str()))
    for (unsigned i = 0; i < MapCount(); i++) {
      const MapRange* r = MapAt(i);
      m.push_back({uint32_t(r->Pos / 2048), uint32_t((r->Pos + r->Size) / 2048 - 1), r->Status});
    }
  MapClear();
  return m;
}

// The map of a disc of n sectors where only the given stretches are not '+'.
std::vector<Stretch> mapWith(uint32_t n, std::vector<Stretch> lost) {
  std::vector<Stretch> m;
  uint32_t at = 0;
  for (const Stretch& s : lost) {
    if (s.first > at) m.push_back({at, s.first - 1, '+'});
    m.push_back(s);
    at = s.last + 1;
  }
  if (at < n) m.push_back({at, n - 1, '+'});
  return m;
}

// The disc's sectors with the unreadable ones zero-filled.
Bytes rescued(uint32_t n, const std::vector<Stretch>& lost) {
  Bytes b = discSectors(0, n);
  for (const Stretch& s : lost) std::fill(b.begin() + 2048 * s.first, b.begin() + 2048 * (s.last + 1), 0);
  return b;
}

BadRun bad(uint32_t lba, uint32_t n, simdrive::Outcome o = simdrive::checkCondition(0x03, 0x11, 0x00)) {
  return {lba, n, o};
}

struct RescueCase {
  const char* what;
  uint32_t sectors;
  std::vector<Rule> script;
  std::vector<BadRun> bad;
  std::vector<Stretch> unreadable;
  int failedReads;   // READ(10) commands that did not deliver
  std::string shows; // a stretch of the console output
};

void PrintTo(const RescueCase& c, std::ostream* os) { *os << c.what; }

class Rescue : public Rip, public ::testing::WithParamInterface<RescueCase> {};

// Every readable sector is in the image at its place, the unreadable ones
// zero-filled; the whole disc is read chunk by chunk before any sector is
// read alone; a failing READ costs at most three per unreadable sector plus
// one per skipped chunk; the healthy disc's first pass keeps the 30-hour
// time-out, every command after the first failure the short one.
TEST_P(Rescue, ReadsEverythingReadableBeforeAnyRetry) {
  const RescueCase& c = GetParam();
  uint32_t n = c.sectors;
  EXPECT_EQ(rip(n, c.script, "disc.img", c.bad), c.unreadable.empty() ? 1 : 0);
  EXPECT_EQ(simdrive::failedReads(), c.failedReads);
  EXPECT_NE(out_.find(c.shows), std::string::npos) << out_;

  if (c.unreadable.empty()) {
    EXPECT_EQ(image(), discSectors(0, n));
    EXPECT_FALSE(fs::exists(kept(n)));
  } else {
    EXPECT_FALSE(fs::exists(dir_ / "disc.img"));  // renamed to the kept name
    EXPECT_EQ(fixture::readFile(kept(n).string()), rescued(n, c.unreadable));
    EXPECT_EQ(mapOf(kept(n).string() + ".map"), mapWith(n, c.unreadable));
  }

  std::vector<simdrive::Read> reads = simdrive::reads();
  size_t chunks = (n + 31) / 32;
  ASSERT_GE(reads.size(), chunks);
  bool failed = false;
  for (size_t k = 0; k < reads.size(); k++) {
    if (k < chunks) {
      EXPECT_EQ(reads[k].lba, 32 * k) << "read " << k;
      EXPECT_EQ(reads[k].count, std::min<uint32_t>(32, n - 32 * uint32_t(k))) << "read " << k;
    } else {
      EXPECT_EQ(reads[k].count, 1u) << "read " << k;
    }
    EXPECT_EQ(reads[k].timeOut, failed ? 60u : 108000u) << "read " << k;
    failed |= !reads[k].good;
  }
}

const std::string kSkip64 = skippedChunk(64, 95);

INSTANTIATE_TEST_SUITE_P(
    Table, Rescue,
    ::testing::Values(
        RescueCase{"chunk_fails_once_check_condition", 100, {{Cmd::Read10, 3, -1, simdrive::checkCondition(3, 0x11, 0)}},
                   {}, {}, 1, oneSectorLine(95, 100.0)},
        RescueCase{"chunk_fails_once_not_carried_out", 100, {{Cmd::Read10, 3, -1, simdrive::notCarriedOut()}},
                   {}, {}, 1,
                   sectorLine(64, 95, 95.0) + "\n" + requestFailed() + kSkip64 + sectorLine(96, 99, 99.0) + "\n\n" +
                       secondPass(32) + oneSectorLine(64, 3.1)},
        RescueCase{"chunk_fails_once_other_status", 100, {{Cmd::Read10, 3, -1, simdrive::status(0x28)}}, {}, {}, 1,
                   oneSectorLine(95, 100.0)},
        RescueCase{"single_bad_sector_inside_a_chunk", 100, {}, {bad(70, 1)}, {{70, 70, '-'}}, 3,
                   sectorLine(64, 95, 95.0) + "\n" + sense("03:11:00") + kSkip64 + sectorLine(96, 99, 99.0) +
                       "\n\n" + secondPass(32)},
        RescueCase{"run_across_two_chunks", 100, {}, {bad(60, 8)}, {{60, 67, '-'}}, 18,
                   "\n\n" + thirdPass(8) + oneSectorLine(60, 12.5) + oneSectorLine(61, 25.0) +
                       oneSectorLine(62, 37.5) + oneSectorLine(63, 50.0) + oneSectorLine(64, 62.5) +
                       oneSectorLine(65, 75.0) + oneSectorLine(66, 87.5) + oneSectorLine(67, 100.0) + "\n\n" +
                       unreadableSectors(8, 100) + sectorRange(60, 67)},
        RescueCase{"two_runs_in_the_last_chunk", 100, {}, {bad(96, 1), bad(98, 2)},
                   {{96, 96, '-'}, {98, 99, '-'}}, 7,
                   unreadableSectors(3, 100) + sectorRange(96, 96) + sectorRange(98, 99)},
        // A drive that times out on the bad sector: each time it still
        // answers TEST UNIT READY, so it is not gone.
        RescueCase{"bad_sector_that_times_out", 40, {}, {bad(5, 1, simdrive::notCarriedOut())}, {{5, 5, '-'}}, 3,
                   unreadableSectors(1, 40) + sectorRange(5, 5)}),
    [](const ::testing::TestParamInfo<RescueCase>& i) { return std::string(i.param.what); });

// Rips cut short: what was read stays, every sector not read yet is '?' or
// (a skipped chunk) '*' in the map, and the image is kept.
struct StopCase {
  const char* what;
  std::vector<Rule> script;
  std::vector<BadRun> bad;
  int goneAfterReads;
  std::string report;  // how the console output ends
  std::vector<Stretch> map;
  uint32_t imageSectors;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

class RipCutShort : public Rip, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RipCutShort, KeepsWhatWasReadAndMarksTheRestUntried) {
  const StopCase& c = GetParam();
  EXPECT_EQ(rip(100, c.script, "disc.img", c.bad, c.goneAfterReads), 0);
  EXPECT_EQ(out_.substr(out_.size() - std::min(out_.size(), c.report.size())), c.report);
  EXPECT_EQ(mapOf(kept(100).string() + ".map"), c.map);
  Bytes want = discSectors(0, c.imageSectors);
  for (const Stretch& s : c.map)
    if (s.status != '+' && s.first < c.imageSectors)
      std::fill(want.begin() + 2048 * s.first, want.begin() + 2048 * std::min(s.last + 1, c.imageSectors), 0);
  EXPECT_EQ(fixture::readFile(kept(100).string()), want);
  EXPECT_TRUE(LastRip.Stopped);
}

const std::string kThird = sectorLine(64, 95, 95.0) + "\n";
const std::vector<Stretch> kTwoChunks = {{0, 63, '+'}, {64, 99, '?'}};
const std::string kNotYet = "\n" + notReadYet(36, 100) + sectorRange(64, 99);

INSTANTIATE_TEST_SUITE_P(
    Table, RipCutShort,
    ::testing::Values(
        StopCase{"drive_gone", {}, {}, 2, kThird + requestFailed() + driveGone() + aborting() + kNotYet, kTwoChunks,
                 64},
        StopCase{"medium_changed", {{Cmd::Read10, 3, -1, simdrive::checkCondition(0x06, 0x28, 0x00)}}, {}, -1,
                 kThird + sense("06:28:00") + discChanged() + aborting() + kNotYet, kTwoChunks, 64},
        // Told by the TEST UNIT READY that follows a READ not carried out.
        StopCase{"medium_changed_seen_after_a_lost_request",
                 {{Cmd::Read10, 3, -1, simdrive::notCarriedOut()},
                  {Cmd::TestUnitReady, 2, -1, simdrive::checkCondition(0x06, 0x28, 0x00)}},
                 {}, -1,
                 kThird + requestFailed() + sense("06:28:00") + discChanged() + aborting() + kNotYet,
                 kTwoChunks, 64},
        // The disc is taken out during pass 2: the skipped chunk stays '*'.
        StopCase{"medium_gone_in_pass_2", {{Cmd::Read10, 5, -1, simdrive::checkCondition(0x02, 0x3A, 0x00)}},
                 {bad(40, 1)}, -1,
                 oneSectorLine(32, 3.1) + "\n" + sense("02:3A:00", mediumNotPresent()) + discGone() + aborting() +
                     "\n" + notReadYet(32, 100) + sectorRange(32, 63),
                 {{0, 31, '+'}, {32, 63, '*'}, {64, 99, '+'}}, 100}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.what); });

TEST_F(Rip, DriveBecomingReadyIsWaitedForAndTheChunkReadAgain) {
  EXPECT_EQ(rip(70, {{Cmd::Read10, 2, -1, simdrive::checkCondition(0x02, 0x04, 0x01)}}), 1);
  EXPECT_EQ(image(), discSectors(0, 70));
  std::vector<simdrive::Read> reads = simdrive::reads();
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[1].lba, 32u);
  EXPECT_FALSE(reads[1].good);
  EXPECT_EQ(reads[2].lba, 32u);
  EXPECT_EQ(reads[2].count, 32u);
  EXPECT_EQ(afterTotals(), "\n\n" + sectorLine(0, 31, 44.3) + sectorLine(32, 63, 90.0) + sectorLine(64, 69, 98.6));
}

// The second rip of a damaged disc reads only what the kept map does not
// mark rescued, after a few rescued sectors told that the disc is the same.
TEST_F(Rip, ResumeReadsOnlyTheMissingSectors) {
  EXPECT_EQ(rip(100, {}, "disc.img", {bad(40, 1), bad(70, 2)}), 0);
  // A cleaned disc: sectors 70 and 71 read now, 40 still does not.
  EXPECT_EQ(rip(100, {}, "disc.img", {bad(40, 1)}), 0);
  EXPECT_FALSE(fs::exists(dir_ / "disc.img"));
  std::vector<simdrive::Read> reads = simdrive::reads();
  ASSERT_EQ(reads.size(), 4u + 4u);
  for (size_t k = 0; k < 4; k++) {  // the check: rescued sectors, read alone
    EXPECT_EQ(reads[k].count, 1u);
    EXPECT_TRUE(reads[k].good);
    EXPECT_TRUE(reads[k].lba != 40 && reads[k].lba != 70 && reads[k].lba != 71);
  }
  std::vector<std::pair<uint32_t, bool>> rest;
  for (size_t k = 4; k < reads.size(); k++) rest.push_back({reads[k].lba, reads[k].good});
  EXPECT_EQ(rest, (std::vector<std::pair<uint32_t, bool>>{{40, false}, {70, true}, {71, true}, {40, false}}));
  EXPECT_EQ(fixture::readFile(kept(100).string()), rescued(100, {{40, 40, '-'}}));
  EXPECT_EQ(mapOf(kept(100).string() + ".map"), mapWith(100, {{40, 40, '-'}}));
  EXPECT_NE(out_.find(goingOn(kept(100).string(), 3)), std::string::npos);

  // Healed at last: the rescue is complete, the image and map stay.
  EXPECT_EQ(rip(100), 1);
  EXPECT_EQ(simdrive::reads().size(), 4u + 1u);
  EXPECT_EQ(fixture::readFile(kept(100).string()), discSectors(0, 100));
  EXPECT_EQ(mapOf(kept(100).string() + ".map"), mapWith(100, {}));
  EXPECT_TRUE(LastRip.Kept && LastRip.Complete && LastRip.Resumed);
}

TEST_F(Rip, ResumeReadsUntriedSectorsChunkByChunk) {
  EXPECT_EQ(rip(100, {}, "disc.img", {}, 1), 0);  // gone after the first chunk
  EXPECT_EQ(rip(100), 1);
  std::vector<simdrive::Read> reads = simdrive::reads();
  ASSERT_EQ(reads.size(), 4u + 3u);
  EXPECT_EQ(reads[0].count, 1u);
  EXPECT_EQ(reads[4].lba, 32u);
  EXPECT_EQ(reads[4].count, 32u);
  EXPECT_EQ(reads[6].lba, 96u);
  EXPECT_EQ(reads[6].count, 4u);
  EXPECT_EQ(fixture::readFile(kept(100).string()), discSectors(0, 100));
}

// Another disc with the same TOC: its kept files are left alone, and this
// disc's go beside them.
TEST_F(Rip, KeptImageOfAnotherDiscIsLeftAlone) {
  EXPECT_EQ(rip(100, {}, "disc.img", {bad(40, 1)}), 0);
  Bytes other(100 * 2048, 0x55);
  {
    std::ofstream o(kept(100), std::ios::binary);
    o.write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
  }
  EXPECT_EQ(rip(100, {}, "disc.img", {bad(41, 1)}), 0);
  EXPECT_NE(out_.find(anotherDisc(kept(100).string())), std::string::npos);
  EXPECT_EQ(fixture::readFile(kept(100).string()), other);
  EXPECT_EQ(mapOf(kept(100).string() + ".map"), mapWith(100, {{40, 40, '-'}}));
  EXPECT_EQ(fixture::readFile(kept(100, "-2").string()), rescued(100, {{41, 41, '-'}}));
  EXPECT_EQ(mapOf(kept(100, "-2").string() + ".map"), mapWith(100, {{41, 41, '-'}}));
}

}  // namespace
