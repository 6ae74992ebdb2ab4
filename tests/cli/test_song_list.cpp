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

TEST(SongList, NameFileThatCannotBeCreatedCostsOnlyItself) {
  Image img(1);
  img.song(1, "BLOCKED").song(2, "NEXT").padTo(4096);
  Sandbox box;
  box.write("b.iso", img);
  box.mkdir("out/SONG1/BLOCKED.txt");  // a folder where the file should go
  Result r = box.run({"b.iso", "out"});
  const std::string next = "Subdirectory created named out/SONG2\n" + writingSongFile("out/SONG2/SONG.VR6") +
                           writingNameFile("out//SONG2/NEXT.txt");
  EXPECT_EQ(r.out.substr(0, r.out.find(next) + next.size()),
            opening(img, {}, "out/", true) + songDirExists("out/SONG1") + writingSongFile("out/SONG1/SONG.VR6") +
                cannotCreateNameFile("out//SONG1/BLOCKED.txt") + next);
  EXPECT_EQ(r.status, 3);
}

// A song record or name file that cannot be written is reported, and every
// event list and take of the backup is still carved.
TEST(SongList, SongFilesThatCannotBeCreatedLeaveTheCarveGoingOn) {
  const Image img = fixture::sampleImage(1);
  Sandbox fresh;
  fresh.write("b.iso", img);
  ASSERT_EQ(fresh.run({"b.iso", "out"}).status, 0);
  for (const char* name : {"SONG1/INTRO.txt", "SONG1/SONG.VR6"}) {
    const std::string planted = name;
    Sandbox box;
    box.write("b.iso", img);
    box.mkdir("out/" + planted);
    Result r = box.run({"b.iso", "out"});
    EXPECT_EQ(r.status, 3) << planted;
    EXPECT_NE(r.out.find(planted == "SONG1/INTRO.txt" ? cannotCreateNameFile("out//" + planted)
                                                       : cannotCreate("SONG", "out/" + planted)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(tail()), std::string::npos) << r.out;
    // A song counts as carved by its record only.
    const std::string songs = planted == "SONG1/SONG.VR6" ? "2 songs" : "3 songs";
    EXPECT_NE(r.err.find("discsift: carved " + songs + ", 3 event lists, 5 takes"), std::string::npos) << r.err;
    Tree want = fresh.tree("out");
    Tree got = box.tree("out");
    for (Tree* t : {&want, &got})
      for (auto it = t->begin(); it != t->end();)
        it = it->first.compare(0, planted.size(), planted) == 0 ? t->erase(it) : std::next(it);
    EXPECT_EQ(got, want) << planted;
  }
}

TEST(SongList, SongFileThatCannotBeCreatedCostsOnlyItself) {
  Image img(3);
  img.song(9, "X").padTo(4096);
  Sandbox box;
  box.write("b.iso", img);
  box.mkdir("SONG9/SONG.VR1");
  Result r = box.run({"b.iso"});
  EXPECT_EQ(r.out.substr(0, r.out.find("Searching")), opening(img, {}) + songFileRefused("", 3, 9) + writingNameFile("SONG9/X.txt"));
  EXPECT_EQ(r.status, 3);
}
