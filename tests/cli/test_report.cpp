// SPDX-License-Identifier: GPL-3.0-or-later
// discsift-report.txt: every carve appends what it read and wrote to the top
// of its output path; standard output stays as it was, and a report that
// cannot be written costs the run status 3, never the carve.
#include <gtest/gtest.h>

#include <algorithm>

#include "Cli.h"

using namespace cli;
using fixture::Bytes;
using fixture::Image;

namespace {

const RunOptions kFixedTime = [] {
  RunOptions o;
  o.env = {{"SOURCE_DATE_EPOCH", "86400"}};
  return o;
}();

const char* const kHead = "discsift " DISCSIFT_VERSION ", run of 1970-01-02 00:00:00\n";

std::string sampleSongs(bool takes) {
  std::string s = "model: Roland 1680\n";
  const char* names[] = {"INTRO", "BALLAD", "MIX 1"};
  for (int n = 1; n <= 3; n++) {
    const std::string name = names[n - 1], f = "  SONG" + std::to_string(n) + "/";
    const std::string list = std::to_string(700 + 300 * n + 16);
    const std::string nameLen = std::to_string(42 + name.size());
    s += "song " + std::to_string(n) + " " + name + "\n";
    s += f + "SONG.VR6: 38 bytes written, 38 bytes now\n";
    s += f + name + ".txt: " + nameLen + " bytes written, " + nameLen + " bytes now\n";
    s += f + "EVENTLST.VR6: " + list + " bytes written, " + list + " bytes now\n";
    if (!takes) continue;
    for (int t = 1; t <= (n == 2 ? 1 : 2); t++) {
      const std::string len = std::to_string(6000 * n + 1000 * t);
      s += f + "TAKE000" + std::to_string(t) + ".VR6: " + len + " bytes written, " + len + " bytes now\n";
    }
  }
  return s;
}

const char* const kComplete = "exit status 0: complete: everything found was carved\n\n";

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A fresh carve and a re-run of the sample: the second run's report follows
// the first's and names only what it wrote again. Standard output is the
// carve's as it always was.
TEST(Report, FreshCarveThenRerun) {
  Sandbox box;
  box.write("b.iso", fixture::sampleImage(1));
  const Result first = box.run({"b.iso", "out"}, kFixedTime);
  ASSERT_EQ(first.status, 0);
  const std::string one = std::string(kHead) + "image: b.iso, 204800 bytes, no map\n" + sampleSongs(true) + kComplete;
  EXPECT_EQ(box.read("out/discsift-report.txt"), one);
  EXPECT_FALSE(has(first.out, "report"));
  const Result second = box.run({"b.iso", "out"}, kFixedTime);
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(box.read("out/discsift-report.txt"),
            one + kHead + "image: b.iso, 204800 bytes, no map\n" + sampleSongs(false) + kComplete);
}

// A damaged carve names its map, the damaged file and the lost bytes; a cut
// short take says so.
TEST(Report, DamagedAndCutShort) {
  Sandbox box;
  const Image img = fixture::sampleImage(1);
  const Bytes take = fixture::audio(19000, 7);  // song 3's first take
  const size_t at = static_cast<size_t>(
      std::search(img.bytes().begin(), img.bytes().end(), take.begin(), take.end()) - img.bytes().begin());
  const size_t sector = (at / 2048 + 3) * 2048;
  box.write("b.iso", img);
  char map[300];
  std::snprintf(map, sizeof map, "0x00000000 +\n0x00000000 0x%08zX +\n0x%08zX 0x00000800 -\n0x%08zX 0x%08zX +\n",
                sector, sector, sector + 2048, img.size() - sector - 2048);
  box.write("b.iso.map", fixture::bytesOf(map));
  const Result r = box.run({"b.iso", "out"}, kFixedTime);
  EXPECT_EQ(r.status, 2);
  const std::string report = box.read("out/discsift-report.txt");
  EXPECT_TRUE(has(report, "image: b.iso, 204800 bytes, map b.iso.map\n")) << report;
  EXPECT_TRUE(has(report, "  SONG3/TAKE0001.VR6: 19000 bytes written, 19000 bytes now; damaged: 2048 unreadable "
                          "bytes zero-filled\n"))
      << report;
  EXPECT_TRUE(has(report, "\nexit status 2: incomplete: part of the backup could not be read or carved\n\n"));

  Sandbox cut;
  Image shortImg = fixture::sampleImage(1);
  const Bytes last = fixture::audio(20000, 8);
  shortImg.truncate(static_cast<size_t>(std::search(shortImg.bytes().begin(), shortImg.bytes().end(), last.begin(),
                                                    last.end()) -
                                        shortImg.bytes().begin()) +
                    5000);
  cut.write("b.iso", shortImg);
  EXPECT_EQ(cut.run({"b.iso", "out"}, kFixedTime).status, 2);
  EXPECT_TRUE(has(cut.read("out/discsift-report.txt"),
                  "  SONG3/TAKE0002.VR6: 5000 bytes written, 5000 bytes now; cut short by the end of the image\n"));
}

// Disc 1 of a set names the take that waits for the next disc; disc 2,
// carved into the same output path, the take it joined.
TEST(Report, TwoDiscs) {
  const fixture::TwoDiscs d = fixture::twoDiscs(1);
  Sandbox box;
  box.write("d1.iso", d.disc1);
  box.write("d2.iso", d.disc2);
  ASSERT_EQ(box.run({"d1.iso", "out"}, kFixedTime).status, 0);
  const std::string one = box.read("out/discsift-report.txt");
  EXPECT_TRUE(has(one, "  SONG1/TAKE0003.VR6: 20480 bytes written, 20480 bytes now; waits for the next disc of "
                       "the backup\n"))
      << one;
  ASSERT_EQ(box.run({"d2.iso", "out"}, kFixedTime).status, 0);
  const std::string both = box.read("out/discsift-report.txt");
  ASSERT_EQ(both.compare(0, one.size(), one), 0);
  const std::string two = both.substr(one.size());
  const std::string joined = std::to_string(d.part1.size() + d.part2.size());
  EXPECT_TRUE(has(two, "image: d2.iso, "));
  EXPECT_TRUE(has(two, "  SONG1/TAKE0003.VR6: " + std::to_string(d.part2.size()) + " bytes written, " + joined +
                           " bytes now; joined with its part from another disc\n"))
      << two;
}

// A report that cannot be written (a folder of its name): a line on
// standard error and status 3; the carve itself and its standard output are
// those of any carve.
TEST(Report, CannotBeWritten) {
  Sandbox plain;
  plain.write("b.iso", fixture::sampleImage(1));
  plain.mkdir("out");
  const Result want = plain.run({"b.iso", "out"});
  Sandbox box;
  box.write("b.iso", fixture::sampleImage(1));
  box.mkdir("out/discsift-report.txt");
  const Result r = box.run({"b.iso", "out"});
  EXPECT_EQ(r.out, want.out);
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(has(r.err, "discsift: cannot write the report out/discsift-report.txt: ")) << r.err;
  EXPECT_TRUE(has(r.err, "discsift: exit status 3: ")) << r.err;
  Tree t = box.tree("out");
  t.erase("discsift-report.txt/");
  EXPECT_EQ(t, plain.tree("out"));
}

#ifndef _WIN32
// A run that ended early (a file the system would not let grow): the report
// holds what was written up to there, and the status that ended it.
TEST(Report, RunThatEndedEarly) {
  Sandbox box;
  box.write("b.iso", fixture::sampleImage(1));
  RunOptions o = kFixedTime;
  o.fileSizeLimit = 10000;
  const Result r = box.run({"b.iso", "out"}, o);
  EXPECT_EQ(r.status, 3);
  const std::string report = box.read("out/discsift-report.txt");
  EXPECT_TRUE(has(report, "  SONG1/TAKE0002.VR6: 8000 bytes written, 8000 bytes now\n")) << report;
  EXPECT_FALSE(has(report, "SONG3/TAKE0001.VR6")) << report;
  EXPECT_TRUE(has(report, "\nexit status 3: an output file or folder could not be written\n\n")) << report;
}
#endif

}  // namespace
