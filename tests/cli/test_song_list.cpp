// SPDX-License-Identifier: GPL-3.0-or-later
// The song list: one folder per song with its record and a name file.
#include <gtest/gtest.h>

#include "Cli.h"

using namespace cli;
using fixture::Image;

namespace {

// Console output of a run whose image holds only a song list.
std::string listRun(const Image& img, const std::vector<Song>& songs, const std::string& out = "", bool again = false) {
  return opening(img, songs, out, again) + eventScanAll(img.m().code, img.size()) +
         takeScanAll(img.m().code, img.size()) + tail();
}

}  // namespace

class Family : public ::testing::TestWithParam<int> {};

// Names as the recorder stores them, and the file names they become.
TEST_P(Family, EverySongGetsAFolderRecordAndNameFile) {
  const int code = GetParam();
  Image img(code);
  img.song(3, "MIX 1")
      .song(0x85, "LOUD")
      .song(4, "            ")  // twelve spaces
      .song(5, "A.B/C:D*")
      .song(6, "NOSPACESATAL")
      .song(7, "Q?<>|,;\\\"X  ")
      .song(8, std::string("TAB\t \0x", 7))  // a zero byte stops the trim
      .padTo(8192);
  Sandbox box;
  box.write("b.iso", img);
  Result r = box.run({"b.iso", "out"});

  // The names as cleaned; each name file holds its name with no line end.
  const std::vector<Song> wants = {{3, "MIX 1"},
                                   {-123, "LOUD"},
                                   {4, " "},
                                   {5, "A_B_C_D_"},
                                   {6, "NOSPACESATAL"},
#ifdef _WIN32
                                   // Windows has no file names with a double quote or a tab.
                                   {7, "Q________X"},
                                   {8, "TAB_ "}};
#else
                                   {7, "Q_______\"X"}, {8, "TAB\t "}};
#endif
  EXPECT_EQ(r.out, listRun(img, wants, "out/"));
  EXPECT_EQ(box.tree("out"), songFolders(img, wants));
}

INSTANTIATE_TEST_SUITE_P(OnePerFamily, Family, ::testing::Values(1, 4, 3));

TEST(SongList, NameFilePathKeepsTheDoubledSeparator) {
  Image img(3);
  img.song(3, "MIX").padTo(4096);
  Sandbox box;
  box.write("b.iso", img);
  Result r = box.run({"b.iso", "out"});
  EXPECT_NE(r.out.find(writingSongFile("out/SONG3/SONG.VR1")), std::string::npos);
  EXPECT_NE(r.out.find(writingNameFile("out//SONG3/MIX.txt")), std::string::npos);
}

TEST(SongList, EmptyFirstNameMeansNoSongs) {
  Image img(1);
  img.song(1, std::string(12, '\0')).song(2, "NEVER").padTo(4096);
  Sandbox box;
  box.write("b.iso", img);
  EXPECT_EQ(box.run({"b.iso"}).out, listRun(img, {}));
  EXPECT_EQ(box.tree("", {"b.iso"}), Tree{});
}

TEST(SongList, TwoRecordsWithOneNumberShareAFolder) {
  Image img(1);
  img.song(2, "FIRST").song(2, "SECOND").padTo(4096);
  Sandbox box;
  box.write("b.iso", img);
  Result r = box.run({"b.iso"});
  EXPECT_EQ(r.out, opening(img, {{2, "FIRST"}}) + songLines("", 1, 2, "SECOND", true) + eventScanAll(1, img.size()) +
                       takeScanAll(1, img.size()) + tail());
  // The second record replaces the first one's file.
  EXPECT_EQ(box.tree("", {"b.iso"}), songFolders(img, {{2, "FIRST"}, {2, "SECOND"}}));
}

TEST(SongList, SecondRunRewritesFilesAndReportsExistingFolders) {
  Image img(4);
  img.song(1, "ONE").song(2, "TWO").padTo(4096);
  Sandbox box;
  box.write("b.iso", img);
  Result first = box.run({"b.iso", "out"});
  Tree before = box.tree("out");
  box.write("out/SONG1/SONG.VR9", fixture::bytesOf("stale"));
  Result second = box.run({"b.iso", "out"});
  EXPECT_EQ(second.out, listRun(img, {{1, "ONE"}, {2, "TWO"}}, "out/", true));
  EXPECT_EQ(box.tree("out"), before);
}

TEST(SongList, ImageEndingInsideTheListEndsIt) {
  Image img(1);
  img.song(1, "WHOLE").song(2, "CUT");
  img.truncate(42 + 38 + 20);  // the second record is cut short
  Sandbox box;
  box.write("b.iso", img);
  Result r = box.run({"b.iso"});
  EXPECT_EQ(r.out, opening(img, {{1, "WHOLE"}}) + listsFinished() + tail());
  EXPECT_FALSE(box.exists("SONG2"));
}

TEST(SongList, NameFileThatCannotBeCreatedEndsTheRun) {
  Image img(1);
  img.song(1, "BLOCKED").song(2, "NEVER").padTo(4096);
  Sandbox box;
  box.write("b.iso", img);
  box.mkdir("out/SONG1/BLOCKED.txt");  // a folder where the file should go
  Result r = box.run({"b.iso", "out"});
  EXPECT_EQ(r.out, opening(img, {}, "out/", true) + songDirExists("out/SONG1") + writingSongFile("out/SONG1/SONG.VR6") +
                       cannotCreateNameFile("out//SONG1/BLOCKED.txt"));
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(box.exists("out/SONG2"));
}

TEST(SongList, SongFileThatCannotBeCreatedEndsTheRun) {
  Image img(3);
  img.song(9, "X").padTo(4096);
  Sandbox box;
  box.write("b.iso", img);
  box.mkdir("SONG9/SONG.VR1");
  Result r = box.run({"b.iso"});
  EXPECT_EQ(r.out, opening(img, {}) + songFileRefused("", 3, 9));
  EXPECT_EQ(r.status, 3);
}
