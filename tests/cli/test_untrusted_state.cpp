// SPDX-License-Identifier: GPL-3.0-or-later
// An output path whose take state is not the program's own making: planted
// links and FIFOs, forged or damaged records, a state too large, a tail lost
// after a rewrite, discs carved out of order, another backup's takes under
// the same numbers. No file outside the output path changes, no carved take
// loses a byte, and every run ends on its own within seconds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "Cli.h"
#include "TakeState.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace cli;
using fixture::Bytes;
using fixture::Image;
using fixture::TwoDiscs;

namespace {

const std::string kCanary = "a file of the user's, outside the output path\n";

// A record line of the state file with its check.
std::string line(const std::string& body) {
  char check[16];
  snprintf(check, sizeof check, " #%08x\n", static_cast<unsigned>(HashBytes(body.data(), body.size())));
  return body + check;
}

std::string hex(unsigned long long v) {
  char s[20];
  snprintf(s, sizeof s, "%016llx", v);
  return s;
}

RunOptions quick() {
  RunOptions o;
  o.timeoutSeconds = 20;
  return o;
}

// The sandbox of a two-disc set: d1.iso, d2.iso, and the tree of a clean
// carve of disc 1 and then disc 2 into "out".
struct SetBox {
  TwoDiscs set = fixture::twoDiscs(1);
  Sandbox ref, box;
  std::string take3 = "out/SONG1/TAKE" + set.disc1.takeNumber(3) + ".VR6";
  SetBox() {
    for (Sandbox* b : {&ref, &box}) {
      b->write("d1.iso", set.disc1);
      b->write("d2.iso", set.disc2);
      b->write("canary.txt", fixture::bytesOf(kCanary));
    }
    ref.run({"d1.iso", "out"});
    ref.run({"d2.iso", "out"});
  }
  void sameAsClean() const {
    const Tree a = box.tree("out"), b = ref.tree("out");
    EXPECT_TRUE(a == b) << "the take files differ from a clean carve's";
    for (const auto& e : b)
      if (a.count(e.first) == 0 || a.at(e.first) != e.second) ADD_FAILURE() << "differs: " << e.first;
    for (const auto& e : a)
      if (b.count(e.first) == 0) ADD_FAILURE() << "extra: " << e.first;
    EXPECT_EQ(box.read("canary.txt"), kCanary);
  }
};

}  // namespace

#ifndef _WIN32
// Something planted where the state or its tail is kept: the run refuses it
// before the first take, never reads or writes through it, and ends with
// status 3 at once (a FIFO is not waited on).
struct Planted {
  const char* what;
  const char* name;  // below out/
  char kind;         // 'l' a link to the canary, 'f' a FIFO, 'd' a folder
};
void PrintTo(const Planted& p, std::ostream* os) { *os << p.what; }
class PlantedState : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedState, IsRefusedNeverWrittenThrough) {
  const Planted& p = GetParam();
  SetBox s;
  s.box.mkdir("out");
  const std::string at = s.box.path(std::string("out/") + p.name);
  if (p.kind == 'l') std::filesystem::create_symlink(s.box.path("canary.txt"), at);
  if (p.kind == 'f') {
    ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
  }
  if (p.kind == 'd') std::filesystem::create_directory(at);
  Result r = s.box.run({"d1.iso", "out"}, quick());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find(takeStateRefused(std::string("out/") + p.name)), std::string::npos) << r.out;
  EXPECT_EQ(s.box.read("canary.txt"), kCanary);
  EXPECT_FALSE(s.box.exists(s.take3.substr(0)));
  EXPECT_EQ(std::filesystem::symlink_status(at).type(),
            p.kind == 'l'   ? std::filesystem::file_type::symlink
            : p.kind == 'f' ? std::filesystem::file_type::fifo
                            : std::filesystem::file_type::directory);
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedState,
                         ::testing::Values(Planted{"state a link", ".discsift-takes", 'l'},
                                           Planted{"tail a link", ".discsift-tail", 'l'},
                                           Planted{"state a FIFO", ".discsift-takes", 'f'},
                                           Planted{"tail a FIFO", ".discsift-tail", 'f'},
                                           Planted{"state a folder", ".discsift-takes", 'd'}),
                         [](const ::testing::TestParamInfo<Planted>& i) { return testName(i.param.what); });

// A take file that is a link: skipped with a line, never written through;
// the other takes are carved, status 3.
TEST(UntrustedState, TakeFileLinkIsSkipped) {
  SetBox s;
  s.box.run({"d1.iso", "out"});
  const std::string take1 = "out/SONG1/TAKE" + s.set.disc1.takeNumber(1) + ".VR6";
  std::filesystem::remove(s.box.path(take1));
  std::filesystem::create_symlink(s.box.path("canary.txt"), s.box.path(take1));
  std::filesystem::remove(s.box.path("out/" + std::string(kTakeState)));
  Result r = s.box.run({"d1.iso", "out"}, quick());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find(cannotCreate("TAKE", take1)), std::string::npos) << r.out;
  EXPECT_EQ(s.box.read("canary.txt"), kCanary);
  EXPECT_TRUE(s.box.read(s.take3) == str(s.set.part1));
}

// A song folder that is a link to a folder elsewhere: no take is written
// through it, and the files there keep their bytes.
TEST(UntrustedState, SongFolderLinkTakesNotWrittenThrough) {
  SetBox s;
  s.box.run({"d1.iso", "out"});
  std::filesystem::rename(s.box.path("out/SONG1"), s.box.path("elsewhere"));
  std::filesystem::create_directory_symlink(s.box.path("elsewhere"), s.box.path("out/SONG1"));
  const std::string take3 = "elsewhere/" + s.take3.substr(10);
  Result r = s.box.run({"d2.iso", "out"}, quick());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find(words::songFolderRefused("out/SONG1", s.take3.substr(10))), std::string::npos)
      << r.out;
  EXPECT_TRUE(s.box.read(take3) == str(s.set.part1)) << "a take was written through the link";
  EXPECT_FALSE(s.box.exists("elsewhere/TAKE" + s.set.disc1.takeNumber(4) + ".VR6"));
}
#endif

// State records that name files outside the take files (a path up, an
// absolute path), with a held part and a tail that matches them: ignored,
// the named files never touched.
TEST(UntrustedState, ForgedNamesReachNothing) {
  SetBox s;
  s.box.mkdir("out");
  const std::string tail = "bytes a forged state would write into the named file";
  const unsigned long long tailHash = HashBytes(tail.data(), tail.size());
  std::string state = "discsift take state 2\n";
  for (const std::string& name : {std::string("../canary.txt"), s.box.path("canary.txt")}) {
    std::string esc;
    for (char c : name) esc += c == ' ' ? std::string("%20") : std::string(1, c);
    state += line("R " + esc);
    state += line("P " + esc + " CSH 1 0 0000000000000000 0 0 " + hex(HashBytes("", 0)) + " 0 0");
    state += line("E " + esc + " 1");
    state += line("T " + esc + " " + std::to_string(tail.size()) + " " + hex(tailHash));
  }
  s.box.write("out/" + std::string(kTakeState), fixture::bytesOf(state));
  s.box.write("out/.discsift-tail", fixture::bytesOf(tail));
  Result r = s.box.run({"d1.iso", "out"}, quick());
  EXPECT_EQ(r.status, 0);
  Result r2 = s.box.run({"d2.iso", "out"}, quick());
  EXPECT_EQ(r2.status, 0);
  s.sameAsClean();
}

// Four forged lines and an empty tail say that disc 1's part of the split
// take is held in the tail: the part is never cut, and disc 2's part joins it.
TEST(UntrustedState, ForgedHeldPartCostsNoByte) {
  SetBox s;
  s.box.run({"d1.iso", "out"});
  const std::string name = s.take3.substr(4);
  std::string state = s.box.read("out/" + std::string(kTakeState));
  state += line("R " + name);
  state += line("P " + name + " CSH 2 0 0000000000000000 0 0 " + hex(HashBytes("", 0)) + " 0 0");
  state += line("E " + name + " 1");
  state += line("T " + name + " 0 " + hex(HashBytes("", 0)));
  s.box.write("out/" + std::string(kTakeState), fixture::bytesOf(state));
  s.box.write("out/.discsift-tail", Bytes{});
  Result r = s.box.run({"d2.iso", "out"}, quick());
  EXPECT_LE(r.status, 2);
  EXPECT_TRUE(s.box.read(s.take3) == str(s.set.part1) + str(s.set.part2)) << "a part lost bytes";
  s.sameAsClean();
}

// A state of more take files than the tables hold is refused before any file
// is written: no take is added again unchecked.
TEST(UntrustedState, StateTooLargeIsRefused) {
  SetBox s;
  s.box.run({"d1.iso", "out"});
  const Tree before = s.box.tree("out");
  std::string state = s.box.read("out/" + std::string(kTakeState));
  char name[40];
  for (int i = 0; i < 32800; i++) {
    snprintf(name, sizeof name, "SONG%d/TAKE%04d.VR6", i % 200 - 100, i / 200);
    state += line(std::string("R ") + name) + line(std::string("E ") + name + " 0");
  }
  s.box.write("out/" + std::string(kTakeState), fixture::bytesOf(state));
  Result r = s.box.run({"d1.iso", "out"}, quick());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find(takeStateTooLarge("out/" + std::string(kTakeState))), std::string::npos) << r.out;
  EXPECT_TRUE(s.box.tree("out") == before) << "a file was written";
}

// Discs carved 2 then 1: the split take holds disc 1's part first.
TEST(UntrustedState, DiscsCarvedOutOfOrderJoinInDiscOrder) {
  SetBox s;
  Result r2 = s.box.run({"d2.iso", "out"});
  Result r1 = s.box.run({"d1.iso", "out"});
  EXPECT_EQ(r2.status, 0);
  EXPECT_EQ(r1.status, 0);
  EXPECT_NE(r1.out.find(takeContinuedBefore(s.take3)), std::string::npos) << r1.out;
  s.sameAsClean();
  Result again = s.box.run({"d2.iso", "out"});
  EXPECT_NE(again.out.find(takeThere(s.take3)), std::string::npos);
  s.sameAsClean();
}

// A state of version 1 (no ends recorded) is still read: the parts it
// records are known, and a later disc's part is added after them, with a
// word that their ends are not known.
TEST(UntrustedState, VersionOneStateIsRead) {
  SetBox s;
  s.box.run({"d1.iso", "out"});
  std::istringstream in(s.box.read("out/" + std::string(kTakeState)));
  std::string l, v1 = "discsift take state 1\n";
  std::getline(in, l);
  ASSERT_EQ(l, "discsift take state 2");
  while (std::getline(in, l)) {
    std::string body = l.substr(0, l.rfind(" #"));
    if (body[0] == 'W') continue;  // no such records in version 1
    if (body[0] == 'D') body = body.substr(0, body.rfind(' '));  // nor image names
    if (body[0] == 'P') {
      const size_t flags = body.find(' ', 2) + 1;
      body[flags + 1] = body[flags + 1] == 'X' ? 'X' : '-';
    }
    v1 += line(body);
  }
  s.box.write("out/" + std::string(kTakeState), fixture::bytesOf(v1));
  Result again = s.box.run({"d1.iso", "out"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find(takeThere(s.take3)), std::string::npos) << again.out;
  Result r2 = s.box.run({"d2.iso", "out"});
  EXPECT_EQ(r2.status, 0);
  EXPECT_NE(r2.out.find(takeUnknownOrigin(s.take3)), std::string::npos) << r2.out;
  s.sameAsClean();
  EXPECT_EQ(s.box.read("out/" + std::string(kTakeState)).substr(0, 22), "discsift take state 1\n");
}

// Another backup whose take has the same number: its take is not joined to
// the first backup's, which stays byte for byte.
TEST(UntrustedState, AnotherBackupsTakeIsNotJoined) {
  Image a(1), b(1);
  a.song(1, "SONG");
  b.song(1, "SONG");
  const Bytes ta = fixture::audio(6000, 1), tb = fixture::audio(7000, 2);
  a.take(a.grid(1), 1, "0001", ta);
  b.take(b.grid(1), 1, "0001", tb);
  a.padToSector();
  b.padToSector();
  Sandbox box;
  box.write("a.iso", a);
  box.write("b.iso", b);
  EXPECT_EQ(box.run({"a.iso", "out"}).status, 0);
  Result r = box.run({"b.iso", "out"});
  EXPECT_EQ(r.status, 2);
  const std::string file = "out/SONG1/TAKE0001.VR6";
  EXPECT_NE(r.out.find(takeOtherBackup(file, "a.iso", "b.iso")), std::string::npos) << r.out;
  EXPECT_EQ(box.read(file), str(ta));
}

#ifndef _WIN32
// A rewrite killed after the take file was cut and before the tail came
// back: the next run puts the tail back. When the tail is lost as well (a
// sync tool that skips dot files), the run goes on, names the disc to carve
// again, and ends "incomplete"; carving it gives the clean tree.
TEST(UntrustedState, RewriteKilledBetweenTheCutAndTheTail) {
  for (bool loseTail : {false, true}) {
    SCOPED_TRACE(loseTail ? "tail lost" : "tail kept");
    TwoDiscs set = fixture::twoDiscs(1, 64u << 20, 7777);
    Image header = set.disc1;
    const size_t header3 = set.part1Start - set.disc1.m().dataOffset;
    header.put(header3 / 2048 * 2048, Bytes(2048, 0));  // disc 1's part is not found
    Sandbox ref, box;
    for (Sandbox* b : {&ref, &box}) {
      b->write("d1.iso", set.disc1);
      b->write("d2.iso", set.disc2);
    }
    box.write("dh.iso", header);
    ref.run({"d1.iso", "out"});
    ref.run({"d2.iso", "out"});
    const std::string file = "out/SONG1/TAKE0003.VR6";
    box.run({"dh.iso", "out"});
    box.run({"d2.iso", "out"});
    ASSERT_TRUE(box.read(file) == str(set.part2));
    bool sent = false;
    Result r = box.runSignalled({"d1.iso", "out"},
                                [&] {
                                  std::error_code ec;
                                  const auto size = std::filesystem::file_size(box.path(file), ec);
                                  return box.exists("out/.discsift-tail") && !ec && size != set.part2.size();
                                },
                                SIGKILL, &sent);
    ASSERT_TRUE(sent) << "the carve ended before it could be killed";
    ASSERT_TRUE(box.exists("out/.discsift-tail"));
    if (loseTail) {
      std::filesystem::remove(box.path("out/.discsift-tail"));
      Result again = box.run({"d1.iso", "out"}, quick());
      EXPECT_EQ(again.status, 2);
      EXPECT_NE(again.out.find(tailLost(file, "out/.discsift-tail", "d2.iso")), std::string::npos) << again.out;
      EXPECT_EQ(box.run({"d2.iso", "out"}, quick()).status, 0);
    } else {
      Result again = box.run({"d1.iso", "out"}, quick());
      EXPECT_EQ(again.status, 0);
    }
    EXPECT_FALSE(box.exists("out/.discsift-tail"));
    EXPECT_TRUE(box.tree("out") == ref.tree("out")) << "the take files differ from a clean carve's";
  }
}
#endif
