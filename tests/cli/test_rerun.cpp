// SPDX-License-Identifier: GPL-3.0-or-later
// Carving again into the same output path: whatever the order of the runs
// over one backup's discs, runs cut short, damaged and better images, a lost
// or damaged state file, every take file ends up holding each disc's part
// of its take once, in disc order: the tree of a clean carve of disc 1 and
// then disc 2 into a fresh path.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "Cli.h"

using namespace cli;
using fixture::Bytes;
using fixture::Image;
using fixture::TwoDiscs;

namespace {

// Zero-fills the 2048-byte sectors that hold bytes [from, to) of an image,
// as a rip does with sectors it cannot read, and returns its rescue map in
// GNU ddrescue's format ('-' for those sectors).
std::string damage(Image& img, const std::vector<std::pair<size_t, size_t>>& ranges) {
  std::ostringstream map;
  map << "# Mapfile written by a test\n0x0 +\n";
  size_t at = 0;
  char line[80];
  for (const auto& r : ranges) {
    const size_t from = r.first / 2048 * 2048, to = (r.second + 2047) / 2048 * 2048;
    img.put(from, Bytes(to - from, 0));
    if (from > at) {
      snprintf(line, sizeof line, "0x%zx 0x%zx +\n", at, from - at);
      map << line;
    }
    snprintf(line, sizeof line, "0x%zx 0x%zx -\n", from, to - from);
    map << line;
    at = to;
  }
  if (img.size() > at) {
    snprintf(line, sizeof line, "0x%zx 0x%zx +\n", at, img.size() - at);
    map << line;
  }
  return map.str();
}

// The fields of the last record of a take file's last part in the state
// file: name, flags, disc, header position, header hash, offset, length,
// hash, lost bytes, zero-filled bytes.
std::vector<std::string> lastPart(const std::string& state, const std::string& name) {
  std::vector<std::string> fields;
  const size_t at = state.rfind("\nP " + name + " ");
  if (at == std::string::npos) return fields;
  std::istringstream line(state.substr(at + 3, state.find('\n', at + 1) - at - 3));
  std::string f;
  while (line >> f && f[0] != '#') fields.push_back(f);
  return fields;
}

// The lines of a run that name a take file, but for the warnings about
// what a damaged image lost.
std::string takeLines(const std::string& out, const std::string& prefix) {
  std::istringstream in(out);
  std::string line, lines;
  while (std::getline(in, line)) {
    const size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line = line.substr(cr + 1);
    if (line.find("/" + prefix) != std::string::npos && line.find("EVENTLST") == std::string::npos &&
        line.compare(0, 8, "WARNING:") != 0)
      lines += line + "\n";
  }
  return lines;
}

// The lines that codes such as "W1 S3" stand for, for take files of song 1.
std::string expectedLines(const std::string& codes, const Image& img) {
  std::istringstream in(codes);
  std::string code, lines;
  while (in >> code) {
    const std::string f = takePath("out/", img.m().code, 1, img.takeNumber(code[1] - '0'));
    switch (code[0]) {
      case 'W': lines += writingTake(f); break;
      case 'B': lines += takeBefore(f); break;
      case 'S': lines += takeThere(f); break;
      case 'K': lines += takeKept(f); break;
      case 'C': lines += takeCompleted(f); break;
      case 'R': lines += takeRewritten(f); break;
      case 'F': lines += writeFailed(f); break;
      case 'O': lines += takeReadOnly(f); break;
      case 'P': lines += takeCutBefore(f); break;
      default: ADD_FAILURE() << "unknown code " << code;
    }
  }
  return lines;
}

// Takes a file's write permission (on Windows: sets its read-only
// attribute), or gives it back.
void readOnly(const std::string& path, bool on) {
  namespace fs = std::filesystem;
  if (on)
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  else
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// A sequence of runs and what happens between them, one letter a step:
//   1, 2  carve disc 1, disc 2
//   d     carve disc 1 with unreadable sectors inside take 1 and take 3
//   h     carve disc 1 whose take 3 header is unreadable (its part is not found)
//   m     carve disc 1 whose split-file marker is unreadable (its part runs to the image's end)
//   e     carve disc 1 whose take 1 end signature is unreadable (take 1 runs on)
//   f     carve disc 2 on a disk that fills up within take 3's continuation
//   F     carve disc 1 on a disk that fills up within take 3's part
//   T     cut take 1 to a third and remove take 3 (a crash with no record of it)
//   t     cut take 3 to its first part and a third of the second, remove take 4
//   r, w  take 3's file made read-only (as copied back from a CD), writable again
//   R     every file but the state made read-only
//   x     delete the state file
//   g     damage the state file: one line altered, one cut short
//   G     replace the state file by a file of other text
struct Sequence {
  const char* what;
  const char* steps;
  const char* reference;            // "1": a clean carve of disc 1; "12": of disc 1 and then disc 2
  std::vector<const char*> lines;   // per carve: its take lines as codes ("*": not checked)
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.what; }

class Rerun : public ::testing::TestWithParam<Sequence> {};

void runSequence(const Sequence& s, const TwoDiscs& set) {
  const std::string prefix = set.disc1.m().takePrefix;
  auto file = [&](int n) { return takePath("out/", set.disc1.m().code, 1, set.disc1.takeNumber(n)); };
  Image damaged = set.disc1, header = set.disc1, marker = set.disc1, end = set.disc1;
  const size_t header3 = set.part1Start - set.disc1.m().dataOffset;
  const std::string headerMap = damage(header, {{header3, header3 + 48}});
  const std::string damagedMap = damage(damaged, {{set.take1Start + 100, set.take1Start + 101},
                                                  {set.part1Start + 5000, set.part1Start + 9000}});
  const std::string markerMap = damage(marker, {{set.marker, set.marker + 16}});
  const std::string endMap = damage(end, {{set.take1End, set.take1End + 6}});

  Sandbox ref;
  ref.write("d1.iso", set.disc1);
  ref.write("d2.iso", set.disc2);
  ref.run({"d1.iso", "out"});
  if (std::string(s.reference) == "12") ref.run({"d2.iso", "out"});

  Sandbox box;
  box.write("d1.iso", set.disc1);
  box.write("d2.iso", set.disc2);
  box.write("dd.iso", damaged);
  box.write("dd.iso.map", fixture::bytesOf(damagedMap));
  box.write("dh.iso", header);
  box.write("dh.iso.map", fixture::bytesOf(headerMap));
  box.write("dm.iso", marker);
  box.write("dm.iso.map", fixture::bytesOf(markerMap));
  box.write("de.iso", end);
  box.write("de.iso.map", fixture::bytesOf(endMap));
  const std::string state = box.path("out/" + std::string(kTakeState));
  size_t carve = 0;
  for (const char* p = s.steps; *p != 0; p++) {
    if (*p == ' ') continue;
    SCOPED_TRACE(std::string("step ") + *p);
    std::string image;
    RunOptions o;
    switch (*p) {
      case '1': image = "d1.iso"; break;
      case '2': image = "d2.iso"; break;
      case 'd': image = "dd.iso"; break;
      case 'h': image = "dh.iso"; break;
      case 'm': image = "dm.iso"; break;
      case 'e': image = "de.iso"; break;
      case 'f':
        image = "d2.iso";
        o.fileSizeLimit = static_cast<long>(set.part1.size() + set.part2.size() / 2);
        break;
      case 'F':
        image = "d1.iso";
        o.fileSizeLimit = static_cast<long>(set.part1.size() / 2);
        break;
      case 'T':
        std::filesystem::resize_file(box.path(file(1)), set.take1.size() / 3);
        std::filesystem::remove(box.path(file(3)));
        break;
      case 't':
        std::filesystem::resize_file(box.path(file(3)), set.part1.size() + set.part2.size() / 3);
        std::filesystem::remove(box.path(file(4)));
        break;
      case 'r': readOnly(box.path(file(3)), true); break;
      case 'w': readOnly(box.path(file(3)), false); break;
      case 'R':
        for (const auto& e : std::filesystem::recursive_directory_iterator(box.path("out")))
          if (e.is_regular_file() && e.path().filename() != kTakeState) readOnly(e.path().string(), true);
        break;
      case 'x': std::filesystem::remove(state); break;
      case 'g': {
        std::string text = box.read("out/" + std::string(kTakeState));
        const size_t at = text.rfind("\nP ");
        ASSERT_NE(at, std::string::npos);
        text[text.find(' ', at + 3) + 4] ^= 1;  // a digit of the part's disc or header position
        text += "P SONG1/cut short";
        box.write("out/" + std::string(kTakeState), fixture::bytesOf(text));
        break;
      }
      case 'G': box.write("out/" + std::string(kTakeState), fixture::bytesOf("notes\n")); break;
      default: FAIL() << "unknown step " << *p;
    }
    if (image.empty()) continue;
#ifdef _WIN32
    if (o.fileSizeLimit >= 0) GTEST_SKIP() << "Windows has no file-size limit to make a disk look full";
#endif
    Result r = box.run({image, "out"}, o);
    ASSERT_LT(carve, s.lines.size());
    if (std::string(s.lines[carve]) != "*") {
      EXPECT_EQ(takeLines(r.out, prefix), expectedLines(s.lines[carve], set.disc1)) << "carve " << carve + 1;
      // A read-only take file costs the run status 3, and only itself.
      if (std::string(s.lines[carve]).find('O') != std::string::npos) {
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("discsift: 1 read-only take file was not written: make it writable and carve this "
                             "image again\n"),
                  std::string::npos)
            << r.err;
      }
    }
    if (*p == 'd' && carve == 0) {
      // A part carved first from the damaged image records the bytes its
      // map marks lost, which are zero-filled: one sector of take 1.
      const std::vector<std::string> part =
          lastPart(box.read("out/" + std::string(kTakeState)), file(1).substr(4));
      ASSERT_EQ(part.size(), 10u);
      EXPECT_EQ(part[8], "2048");
      EXPECT_EQ(part[9], "2048");
    }
    carve++;
  }
  EXPECT_EQ(carve, s.lines.size());
  EXPECT_EQ(box.tree("out", {"LOST"}), ref.tree("out"));
  // Disc 1's part whose header was unreadable is kept in LOST as well.
  if (std::string(s.steps).find('h') != std::string::npos) {
    const Tree lost = box.tree("out/LOST");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(lost.begin()->second == str(set.part1)) << "LOST holds " << lost.begin()->second.size() << " bytes";
  } else {
    EXPECT_FALSE(box.exists("out/LOST"));
  }
  EXPECT_FALSE(box.exists("out/.discsift-tail"));
}

}  // namespace

TEST_P(Rerun, EveryPartOnceInDiscOrder) {
  for (int code : {1, 3}) {
    SCOPED_TRACE(code);
    runSequence(GetParam(), fixture::twoDiscs(code));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Rerun,
    ::testing::Values(
        Sequence{"the same image twice", "1 1", "1", {"W1 W3", "S1 S3"}},
        Sequence{"disc 2 again", "1 2 2", "12", {"W1 W3", "W3 W4", "S3 S4"}},
        Sequence{"disc 2 again, then disc 1 again", "1 2 2 1", "12", {"W1 W3", "W3 W4", "S3 S4", "S1 S3"}},
        Sequence{"a take cut to a third, the take after it removed", "1 T 1", "1", {"W1 W3", "C1 W3"}},
        Sequence{"the joined take cut within its second part", "1 2 t 2", "12", {"W1 W3", "W3 W4", "C3 W4"}},
        Sequence{"disc 2 cut short by a full disk, then again", "1 f 2", "12", {"W1 W3", "W3 F3", "C3 W4"}},
        Sequence{"a better image of disc 1 after disc 2", "d 2 1", "12", {"W1 W3", "W3 W4", "R1 R3"}},
        Sequence{"a worse image after a good one", "1 d", "1", {"W1 W3", "K1 K3"}},
        Sequence{"disc 1's part found only in a better image", "h 2 1", "12", {"W1", "W3 W4", "S1 B3"}},
        Sequence{"disc 1's part cut short by the image's end, whole in a better one", "m 2 1", "12",
                 {"W1 W3", "W3 W4", "S1 R3"}},
        Sequence{"a take that ran on past an unreadable end", "e 1", "1", {"W1 W3", "R1 S3"}},
        Sequence{"a full disk while a part goes before a later one", "h 2 F 1", "12",
                 {"W1", "W3 W4", "S1 B3 F3", "S1 C3"}},
        Sequence{"a full disk while a part is rewritten before a later one", "m 2 F 1", "12",
                 {"W1 W3", "W3 W4", "S1 R3 F3", "S1 C3"}},
        Sequence{"disc 1 cut short by a full disk, disc 2, then disc 1 again", "F 2 1", "12",
                 {"W1 W3 F3", "W3 P3 W4", "S1 C3"}},
        Sequence{"a part cut short from a good image is not completed from a damaged one", "F d 1", "1",
                 {"W1 W3 F3", "K1 K3", "S1 C3"}},
        Sequence{"take 3 read-only when disc 2 continues it, then writable", "1 r 2 w 2", "12",
                 {"W1 W3", "O3 W4", "W3 S4"}},
        Sequence{"every take read-only, each disc again", "1 2 R 1 2", "12", {"W1 W3", "W3 W4", "S1 S3", "S3 S4"}},
        Sequence{"state file lost, disc 2 again", "1 2 x 2", "12", {"W1 W3", "W3 W4", "S3 S4"}},
        Sequence{"state file lost, disc 1 again", "1 2 x 1", "12", {"W1 W3", "W3 W4", "S1 S3"}},
        Sequence{"disc 1 carved with no state file, then disc 2", "1 x 2", "12", {"W1 W3", "W3 W4"}},
        Sequence{"state file damaged", "1 2 g 2 1 2", "12", {"W1 W3", "W3 W4", "*", "*", "S3 S4"}},
        Sequence{"state file replaced by other text", "1 2 G 2 1", "12", {"W1 W3", "W3 W4", "S3 S4", "S1 S3"}}));

// Disc 2 holds the rest of take 3 under the same header at the same place
// as disc 1 holds its first part: the parts are still told apart.
TEST(Rerun, PartsUnderTheSameHeaderAtTheSamePlace) {
  runSequence(Sequence{"same header, same place", "1 2 2 1", "12", {"W1 W3", "W3 W4", "S3 S4", "S1 S3"}},
              fixture::twoDiscs(1, 4096 * 5, 7777, true));
}

// The recorder's own duplicate take numbers: the same take number twice in
// one image, with the same bytes. A fresh carve writes them one after the
// other, and so does every run after it, with or without the state file.
TEST(Rerun, SameTakeTwiceInOneImageStaysTwice) {
  Image img(1);
  img.song(1, "TWICE");
  const Bytes data = fixture::audio(5000, 7);
  const size_t end = img.take(img.grid(1), 1, "0001", data);
  img.take(img.gridAtOrAfter(end + 25), 1, "0001", data);
  img.padToSector();
  Sandbox box;
  box.write("b.iso", img);
  const std::string file = "out/SONG1/TAKE0001.VR6";
  const std::string skip = takeThere(file);
  EXPECT_EQ(takeLines(box.run({"b.iso", "out"}).out, "TAKE"), writingTake(file) + writingTake(file));
  EXPECT_EQ(takeLines(box.run({"b.iso", "out"}).out, "TAKE"), skip + skip);
  std::filesystem::remove(box.path("out/" + std::string(kTakeState)));
  EXPECT_EQ(takeLines(box.run({"b.iso", "out"}).out, "TAKE"), skip + skip);
  EXPECT_EQ(box.read(file), str(data) + str(data));
}

#ifndef _WIN32
// Ctrl-C (or SIGTERM) while a large take is written: the console is written
// out, the take is named as cut short, the run ends "incomplete"; the next
// run completes the take.
TEST(Rerun, InterruptedTakeIsNamedAndCompletedByTheNextRun) {
  Image img(1);
  img.song(1, "LONG");
  const Bytes big = fixture::audio(64u << 20, 5), small = fixture::audio(3000, 6);
  const size_t end = img.take(img.grid(1), 1, "0001", big);
  img.take(img.gridAtOrAfter(end + 25), 1, "0002", small);
  img.padToSector();
  const std::string file = "out/SONG1/TAKE0001.VR6";
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Sandbox box;
    box.write("b.iso", img);
    Result r;
    bool sent = false;
    // Piped output waits in the program's buffer: the take file shows that
    // the copy has begun.
    for (int attempt = 0; attempt < 3 && !sent; attempt++) {
      std::filesystem::remove_all(box.path("out"));
      r = box.runSignalled({"b.iso", "out"},
                           [&] {
                             std::error_code ec;
                             return std::filesystem::file_size(box.path(file), ec) > 0 && !ec;
                           },
                           sig, &sent);
    }
    ASSERT_TRUE(sent) << "the carve ended before it could be interrupted";
    EXPECT_EQ(r.status, 2);
    const std::string cut = takeInterrupted(file);
    ASSERT_GE(r.out.size(), cut.size());
    EXPECT_EQ(r.out.substr(r.out.size() - cut.size()), cut);
    EXPECT_LT(std::filesystem::file_size(box.path(file)), big.size());
    EXPECT_FALSE(box.exists("out/SONG1/TAKE0002.VR6"));

    Result again = box.run({"b.iso", "out"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(takeLines(again.out, "TAKE"), takeCompleted(file) + writingTake("out/SONG1/TAKE0002.VR6"));
    EXPECT_TRUE(box.read(file) == str(big)) << "the completed take differs from the image's";
    EXPECT_EQ(box.read("out/SONG1/TAKE0002.VR6"), str(small));
  }
}
#endif

#ifndef _WIN32
// Ctrl-C while a disc's part is written before the part of a disc carved
// after it: the later part, kept aside meanwhile, is put back before the
// run ends, and the next run of the disc completes the take in its place.
TEST(Rerun, InterruptedWhileAPartGoesBeforeALaterOne) {
  TwoDiscs set = fixture::twoDiscs(1, 64u << 20, 7777);
  Image header = set.disc1;
  const size_t header3 = set.part1Start - set.disc1.m().dataOffset;
  damage(header, {{header3, header3 + 48}});  // disc 1's part is not found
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
  ASSERT_TRUE(box.read(file) == str(set.part2)) << "disc 1's part was found in the damaged image";
  bool sent = false;
  Result r = box.runSignalled({"d1.iso", "out"},
                              [&] {
                                std::error_code ec;
                                const auto size = std::filesystem::file_size(box.path(file), ec);
                                return box.exists("out/.discsift-tail") && !ec && size != set.part2.size();
                              },
                              SIGINT, &sent);
  ASSERT_TRUE(sent) << "the carve ended before it could be interrupted";
  EXPECT_EQ(r.status, 2);
  const std::string cut = takeInterrupted(file);
  ASSERT_GE(r.out.size(), cut.size());
  EXPECT_EQ(r.out.substr(r.out.size() - cut.size()), cut);
  EXPECT_FALSE(box.exists("out/.discsift-tail"));
  const std::string held = box.read(file);
  EXPECT_LT(held.size(), set.part1.size() + set.part2.size());
  EXPECT_TRUE(held.size() >= set.part2.size() && held.substr(held.size() - set.part2.size()) == str(set.part2))
      << "disc 2's part was not put back after the cut part";

  Result again = box.run({"d1.iso", "out"});
  EXPECT_EQ(takeLines(again.out, "TAKE"), expectedLines("S1 C3", set.disc1));
  EXPECT_TRUE(box.tree("out") == ref.tree("out")) << "the take files differ from a clean carve's";
}
#endif

// Song records and name files that already hold what the image gives are not
// written again: their modification times stay, and the console is as before.
TEST(Rerun, UnchangedSongFilesKeepTheirTime) {
  namespace fs = std::filesystem;
  Sandbox box;
  box.write("b.iso", fixture::sampleImage(1));
  const Result first = box.run({"b.iso", "out"});
  ASSERT_EQ(first.status, 0);
  const Result second = box.run({"b.iso", "out"});
  ASSERT_EQ(second.status, 0);
  const std::vector<std::string> kept = {"out/SONG1/SONG.VR6", "out/SONG1/INTRO.txt", "out/SONG2/BALLAD.txt", "out/SONG1/EVENTLST.VR6"};
  const fs::file_time_type old = fs::last_write_time(box.path("out/SONG1/SONG.VR6")) - std::chrono::hours(48);
  for (const std::string& f : kept) fs::last_write_time(box.path(f), old);
  const Tree before = box.tree("out");
  const Result third = box.run({"b.iso", "out"});
  EXPECT_EQ(third.status, 0);
  EXPECT_EQ(third.out, second.out);
  EXPECT_EQ(box.tree("out"), before);
  for (const std::string& f : kept) EXPECT_EQ(fs::last_write_time(box.path(f)), old) << f;
}

// A take state copied back read-only with its folder: nothing of the disc is
// carved until it is writable again, and then disc 2 joins as ever.
TEST(Rerun, ReadOnlyTakeStateCarvesNothing) {
  const TwoDiscs set = fixture::twoDiscs(1);
  Sandbox ref;
  ref.write("d1.iso", set.disc1);
  ref.write("d2.iso", set.disc2);
  ref.run({"d1.iso", "out"});
  ref.run({"d2.iso", "out"});

  Sandbox box;
  box.write("d1.iso", set.disc1);
  box.write("d2.iso", set.disc2);
  ASSERT_EQ(box.run({"d1.iso", "out"}).status, 0);
  const std::string state = box.path("out/" + std::string(kTakeState));
  readOnly(state, true);
  const Tree before = box.tree("out");
  const Result r = box.run({"d2.iso", "out"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find(takeStateReadOnly("out/" + std::string(kTakeState))), std::string::npos) << r.out;
  EXPECT_EQ(box.tree("out"), before);
  readOnly(state, false);
  EXPECT_EQ(box.run({"d2.iso", "out"}).status, 0);
  EXPECT_EQ(box.tree("out"), ref.tree("out"));
}
