// SPDX-License-Identifier: GPL-3.0-or-later
// Image mode with a GNU ddrescue mapfile beside the image (IMAGE.map): every
// carved file that holds bytes the map does not mark rescued is named, and
// so are the lost ranges that no file holds or that hid a header. A map
// that cannot be read is said so; a take that the end of the image cuts
// short is written as far as the image goes.
#include <gtest/gtest.h>

#include <cstdio>

#include "Cli.h"

using namespace cli;
using fixture::Bytes;
using fixture::Image;

namespace {

std::string rangeLine(const Lost& l, const std::string& what) { return lostRange(l.pos, l.size, what); }

const std::string kHeaderLost = headerLost();
const std::string kNoFile = noFileHolds();

// A backup of two songs: song 1 has an event list and takes 1 and 4, song 2
// takes 2 and 3. Each take lies on its own stretch of 4096-byte blocks.
struct Backup {
  explicit Backup(int code) : img(code) {
    const fixture::Model& m = img.m();
    img.song(1, "FIRST").song(2, "SECOND");
    listAt = img.grid(0);
    size_t end = 0;
    img.eventList(listAt, 1, fixture::audio(1000, 1), {}, &end);
    listStart = listAt + (m.family == '8' ? 220 : 64);
    listLen = end - listStart;
    H1 = img.gridAtOrAfter(end + 25);
    len1 = 5 * 4096;
    end1 = img.take(H1, 1, img.takeNumber(1), fixture::audio(len1, 2));
    H2 = img.gridAtOrAfter(end1 + 25);
    end2 = img.take(H2, 2, img.takeNumber(2), fixture::audio(3000, 3));
    // A stretch of empty blocks between take 2 and take 3.
    H3 = img.gridAtOrAfter(end2 + 4096 + 64);
    end3 = img.take(H3, 2, img.takeNumber(3), fixture::audio(3000, 4));
    H4 = img.gridAtOrAfter(end3 + 25);
    take4 = fixture::audio(2000, 5);
    end4 = img.take(H4, 1, img.takeNumber(4), take4);
    img.padToSector();
  }
  std::string takeFile(int song, int n) const { return takePath("", img.m().code, song, img.takeNumber(n)); }
  size_t dataOf(size_t H) const { return H + img.m().dataOffset; }
  Image img;
  size_t listAt, listStart, listLen, H1, len1, end1, H2, end2, H3, end3, H4, end4;
  Bytes take4;
};

}  // namespace

class RescueMap : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(OnePerFamily, RescueMap, ::testing::Values(1, 4, 3));

// Unreadable ranges of every kind, zero-filled in the image as a rescue
// leaves them, most of them not on sector boundaries: in a song record, in
// the event list, in take 1's audio; over take 1's end signature and take 2's
// header (take 1 runs on to take 2's signature, take 2 is missing); between
// take 2 and take 3, where no file lies; and over take 3's header (its
// audio goes to LOST, named by its position).
TEST_P(RescueMap, NamesEveryDamagedFileAndTheRangesNoFileHolds) {
  Backup b(GetParam());
  Image& img = b.img;
  const fixture::Model& m = img.m();
  const int code = m.code;
  const size_t record2 = m.listStart + m.recordSize;
  const size_t sig1 = b.end1 - 6, sig2 = b.end2 - 6;
  // A sector of take 1's audio away from the bytes a header uses.
  const size_t inTake1 = b.dataOf(b.H1) + 4096 + (m.family == '2' ? 0 : 2048);
  const size_t H3Sector = b.H3 / 2048 * 2048;
  const std::vector<Lost> lost = {
      {record2, 4, '-'},                          // the record's first bytes
      {b.listStart + 301, 100, '*'},              // inside the event list
      {inTake1, 2048, '/'},                       // a whole sector of take 1
      {sig1 - 2, b.H2 + 48 - (sig1 - 2), '-'},    // take 1's end and take 2's header
      {b.H3 - 4096 + 1000, 8, '?'},               // between the takes
      {H3Sector, 2048, '-'},                      // take 3's header
  };
  for (const Lost& l : lost) img.put(l.pos, Bytes(l.size, 0));
  size_t lostBytes = 0;
  for (const Lost& l : lost) lostBytes += l.size;

  Sandbox box;
  box.write("b.iso", img);
  box.write("b.iso.map", fixture::bytesOf(mapText(lost, img.size())));
  Result r = box.run({"b.iso", "out"});

  const size_t size = img.size();
  const std::string list = "out/SONG1/" + m.eventListName + m.ext;
  const std::string file1 = "out/" + b.takeFile(1, 1), file4 = "out/" + b.takeFile(1, 4);
  const size_t take1Len = sig2 - b.dataOf(b.H1);  // up to take 2's signature
  char at[32];
  snprintf(at, sizeof at, "0x%09zx", b.dataOf(b.H3));
  const std::string lostFile = "out/LOST/" + std::string(at) + m.ext;
  const std::string want =
      banner() + dirMade("out/") + head("b.iso", size) + mapSummary("b.iso.map", lostBytes, 6) + m.message +
      songLines("out/", code, 1, "FIRST") + dirMade("out/SONG2") + writingSongFile("out/SONG2/SONG" + m.ext) +
      damagedFile("song record", "out/SONG2/SONG" + m.ext, 4, m.recordSize) + writingNameFile("out//SONG2/SECOND.txt") +
      EventLines(img).written(b.listAt, list, damagedFile("event list", list, 100, b.listLen)).all() +
      TakeLines(img)
          .written(b.H1, file1, damagedFile("take", file1, 2048 + lost[3].size, take1Len))
          .written(b.H4, file4)
          .all() +
      "\n" + rangeLine(lost[3], kHeaderLost) + rangeLine(lost[4], kNoFile) +
      rangeLine(lost[5], kNoFile + "; " + kHeaderLost) + dirMade("out/LOST") +
      lostAudio(lostFile, b.dataOf(b.H3), b.end3 - 6) + tail() + imageDamaged("b.iso", "b.iso.map", lostBytes, 3);
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.status, 2);

  Tree wantTree = songFolders(img, {{1, "FIRST"}, {2, "SECOND"}});  // song 2's record as damaged
  wantTree["SONG1/" + m.eventListName + m.ext] = str(img.slice(b.listStart, b.listStart + b.listLen));
  wantTree[b.takeFile(1, 1)] = str(img.slice(b.dataOf(b.H1), sig2));
  wantTree[b.takeFile(1, 4)] = str(b.take4);
  wantTree["LOST/"] = "";
  wantTree[lostFile.substr(4)] = str(img.slice(b.dataOf(b.H3), b.end3 - 6));
  EXPECT_EQ(box.tree("out"), wantTree);
  EXPECT_NE(r.err.find(" zero-filled, 1 file in LOST\n"), std::string::npos)
      << r.err;
}

// A lost range that part of a file holds: the rest is reported as in no
// file. The map's last range ends before the image does: the bytes after
// it count as lost too. And an image that ends before its map, as GNU
// ddrescue leaves it when the last sectors stayed unreadable: the map's
// lost ranges past the image's end are lost as well.
TEST(RescueMapRanges, PartlyHeldAndTheEndsOfMapAndImage) {
  Backup b(1);
  Image& img = b.img;
  img.padTo(img.size() + 4096);
  const size_t end4 = b.end4 - 6;  // take 4's signature
  const std::vector<Lost> lost = {{end4 - 10, 30, '-'}};
  const size_t mapEnd = img.size() - 2048;
  Sandbox box;
  box.write("b.iso", img);
  box.write("b.iso.map", fixture::bytesOf(mapText(lost, mapEnd)));
  Result r = box.run({"b.iso", "out"});
  // The zeros are not written into the image here: take 4 still ends at its signature.
  const std::string file4 = "out/" + b.takeFile(1, 4);
  EXPECT_NE(r.out.find(mapSummary("b.iso.map", 2078, 2)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(writingTake(file4) + damagedFile("take", file4, 10, 2000)), std::string::npos) << r.out;
  const std::string report = "\n" + rangeLine(lost[0], noFileHoldsOf(20)) +
                             rangeLine({mapEnd, 2048, '?'}, kNoFile + "; " + kHeaderLost) + tail();
  EXPECT_NE(r.out.find(report), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 2);

  // Take 1's end signature lost: it runs on over take 2, so a lost range in
  // take 2's data lies in both files, and is counted once.
  {
    Backup t(1);
    const size_t sig1 = t.end1 - 6, sig2 = t.end2 - 6, data1 = t.dataOf(t.H1);
    const std::vector<Lost> twice = {{sig1, 6, '-'}, {sig2 - 10, 30, '/'}};
    t.img.put(sig1, Bytes(6, 0));
    Sandbox box2;
    box2.write("b.iso", t.img);
    box2.write("b.iso.map", fixture::bytesOf(mapText(twice, t.img.size())));
    Result r2 = box2.run({"b.iso", "out"});
    const std::string file1 = "out/" + t.takeFile(1, 1), file2 = "out/" + t.takeFile(2, 2);
    EXPECT_NE(r2.out.find(writingTake(file1) + damagedFile("take", file1, 16, sig2 - data1)), std::string::npos)
        << r2.out;
    EXPECT_NE(r2.out.find(writingTake(file2) + damagedFile("take", file2, 10, 3000)), std::string::npos) << r2.out;
    EXPECT_NE(r2.out.find("\n" + rangeLine(twice[1], noFileHoldsOf(20)) + tail()), std::string::npos) << r2.out;
    EXPECT_EQ(r2.out.find(rangeLine(twice[0], kNoFile)), std::string::npos) << r2.out;
    EXPECT_EQ(box2.read(t.takeFile(1, 1).insert(0, "out/")), str(t.img.slice(data1, sig2)));
  }

  // The image ends 8192 bytes before the map, which marks the last 6144 lost.
  const std::vector<Lost> tailLost = {{img.size() - 2048, 6144, '-'}};
  const std::string map = mapText(tailLost, img.size() + 4096);
  img.truncate(img.size() - 4096);
  Sandbox shortBox;
  shortBox.write("b.iso", img);
  shortBox.write("b.iso.map", fixture::bytesOf(map));
  r = shortBox.run({"b.iso", "out"});
  EXPECT_NE(r.out.find(mapSummary("b.iso.map", 6144, 1)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n" + rangeLine(tailLost[0], kNoFile + "; " + kHeaderLost) + tail() +
                       imageDamaged("b.iso", "b.iso.map", 6144, 0)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 2);
}

// A map in which every byte is rescued changes nothing but its own line.
// A map that cannot be read is said so, and the carve goes on without it:
// every file as from a sound image, and the "incomplete" status.
TEST(RescueMapRanges, WholeMapAndMapsThatCannotBeRead) {
  Backup b(1);
  const size_t size = b.img.size();
  Sandbox clean;
  clean.write("b.iso", b.img);
  const Result sound = clean.run({"b.iso", "out"});
  const Tree soundTree = clean.tree("out");
  const std::string headLines = banner() + dirMade("out/") + head("b.iso", size);
  ASSERT_EQ(sound.out.substr(0, headLines.size()), headLines);
  const std::string rest = sound.out.substr(headLines.size());

  {
    Sandbox box;
    box.write("b.iso", b.img);
    box.write("b.iso.map", fixture::bytesOf(mapText({}, size)));
    Result r = box.run({"b.iso", "out"});
    EXPECT_EQ(r.out, headLines + mapWhole("b.iso.map") + rest);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(box.tree("out"), soundTree);
  }
  struct Bad {
    const char* what;
    std::string text;  // empty: a folder of that name
  };
  const std::string status = "0x00000000     +               1\n";
  const std::vector<Bad> bad = {
      {"plain text", "These are my songs.\nTake 1 is the best.\n"},
      {"no status line", "# Mapfile\n"},
      {"an unknown status", status + "0x00000000  0x00001000  +\n0x00001000  0x00001000  x\n"},
      {"ranges out of order", status + "0x00001000  0x00001000  +\n0x00000000  0x00001000  -\n"},
      {"a size of zero", status + "0x00000000  0x00000000  +\n"},
      {"a range that wraps", status + "0xFFFFFFFFFFFFF000  0x00002000  +\n"},
      {"a range far past the image", status + "0x00000000  0x80000000  +\n"},
      {"a folder", ""},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.write("b.iso", b.img);
    if (c.text.empty())
      box.mkdir("b.iso.map");
    else
      box.write("b.iso.map", fixture::bytesOf(c.text));
    Result r = box.run({"b.iso", "out"});
    EXPECT_EQ(r.out, headLines + mapUnreadable("b.iso.map") + rest + mapUnreadableClosing("b.iso.map", "b.iso"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(box.tree("out"), soundTree);
  }
}

// A rip that stopped, a copy cut short: the image ends inside the last
// take's audio. The take is written as far as the image goes, with a
// warning, where it used to be dropped without a word.
TEST_P(RescueMap, TakeCutShortByTheEndOfTheImage) {
  Backup b(GetParam());
  Image& img = b.img;
  const size_t cut = b.dataOf(b.H4) + 1500;
  img.truncate(cut);
  Sandbox box;
  box.write("b.iso", img);
  Result r = box.run({"b.iso", "out"});
  const std::string file4 = "out/" + b.takeFile(1, 4);
  const int code = img.m().code;
  const std::string ending = takeScan(code, cut, b.H3 + 1, b.H4 + 1) + takeFound() + writingTake(file4) +
                             takeCutShort(file4, 1500) + takeScan(code, cut, b.H4 + 1, cut) + tail() +
                             endsTooSoon("b.iso", 1);
  ASSERT_GE(r.out.size(), ending.size());
  EXPECT_EQ(r.out.substr(r.out.size() - ending.size()), ending);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(box.read(b.takeFile(1, 4).insert(0, "out/")), str(b.take4).substr(0, 1500));
}
