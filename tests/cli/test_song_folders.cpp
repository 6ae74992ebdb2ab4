// SPDX-License-Identifier: GPL-3.0-or-later
// Song folders that a run finds full: another backup's songs of the same
// numbers are never mixed with this image's, and a damaged copy of a song
// record or event list never replaces the one there.
#include <gtest/gtest.h>

#include <cstdio>

#include "Cli.h"

using namespace cli;
using fixture::Bytes;
using fixture::Image;

namespace {

// A backup of these songs (number, name), each with an event list and one
// take numbered 0001; seed makes its bytes its own.
Image backupOf(const std::vector<std::pair<int, std::string>>& songs, uint32_t seed) {
  Image img(1);
  for (const auto& s : songs) img.song(static_cast<uint8_t>(s.first), s.second);
  size_t at = img.grid(0), end = 0;
  for (const auto& s : songs) {
    img.eventList(at, static_cast<uint8_t>(s.first), fixture::audio(700, seed++), {}, &end);
    end = img.take(img.gridAtOrAfter(end), static_cast<uint8_t>(s.first), "0001", fixture::audio(6000, seed++));
    at = img.gridAtOrAfter(end);
  }
  img.padToSector();
  return img;
}

// Tree t without the entries below folder (a "SONGn/" prefix).
Tree without(Tree t, const std::string& folder) {
  for (auto it = t.begin(); it != t.end();)
    it = it->first.compare(0, folder.size(), folder) == 0 ? t.erase(it) : std::next(it);
  return t;
}

TEST(SongFolders, AnotherBackupNeverMixesIntoASongFolder) {
  const Image first = backupOf({{1, "ALPHA"}, {2, "BRAVO"}}, 10);
  const Image second = backupOf({{2, "ZULU"}, {3, "YANKEE"}}, 50);
  Sandbox box, alone;
  box.write("first.iso", first);
  box.write("second.iso", second);
  alone.write("second.iso", second);
  ASSERT_EQ(box.run({"first.iso", "out"}).status, 0);
  ASSERT_EQ(alone.run({"second.iso", "out"}).status, 0);
  const Tree firstCarve = box.tree("out");

  // Twice: a second carve of the same image into the path finds the same.
  for (int run = 0; run < 2; run++) {
    Result r = box.run({"second.iso", "out"});
    EXPECT_EQ(r.status, 2);
    const std::string song2 = "out/SONG2";
    const std::string warning = foreignSongFolder(song2, "BRAVO", "ZULU");
    EXPECT_NE(r.out.find(songDirExists(song2) + warning + songLines("out/", 1, 3, "YANKEE", run > 0)), std::string::npos)
        << r.out;
    // Its song record and name file, event list and take are not written.
    EXPECT_EQ(r.out.find("Writing SONG.VRx file out/SONG2/"), std::string::npos);
    EXPECT_EQ(r.out.find("Writing NAME file out/SONG2/"), std::string::npos);
    EXPECT_NE(r.out.find(listNotWrittenForeign(listPath("out/", 1, 2))), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(takeNotWrittenForeign(takePath("out/", 1, 2, "0001"))), std::string::npos) << r.out;
    // The first carve is unchanged byte for byte; song 3 is carved as alone.
    const Tree now = box.tree("out");
    EXPECT_EQ(without(now, "SONG3/"), firstCarve);
    EXPECT_EQ(without(without(now, "SONG1/"), "SONG2/"), without(alone.tree("out"), "SONG2/"));
  }
  // The first backup carved again still finds its own folders.
  EXPECT_EQ(box.run({"first.iso", "out"}).status, 0);
  EXPECT_EQ(without(box.tree("out"), "SONG3/"), firstCarve);
}

// A folder without SONG.VRx is not another backup's: the song goes in.
TEST(SongFolders, AFolderWithoutASongRecordIsUsed) {
  const Image img = backupOf({{1, "ALPHA"}}, 10);
  Sandbox box, plain;
  box.write("b.iso", img);
  plain.write("b.iso", img);
  box.mkdir("out");
  box.mkdir("out/SONG1");
  box.write("out/SONG1/notes.txt", fixture::bytesOf("mine"));
  Result r = box.run({"b.iso", "out"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  ASSERT_EQ(plain.run({"b.iso", "out"}).status, 0);
  Tree want = plain.tree("out");
  want["SONG1/notes.txt"] = "mine";
  EXPECT_EQ(box.tree("out"), want);
}

// A good carve, then a damaged image of the same disc with its map: the
// damaged song record and event list do not replace the good ones.
TEST(SongFolders, ADamagedCopyNeverReplacesTheFileThere) {
  Image good = backupOf({{1, "ALPHA"}}, 10);
  const size_t listAt = good.grid(0);
  Image bad = good;
  // The rescue could not read sectors 0 and 1: the song record (but for its
  // number and name, which the list needs) and the event list read as zeros.
  const fixture::Model& m = good.m();
  for (size_t i = 0; i < m.recordSize; i++)
    if (i != m.numberAt && (i < m.nameAt || i >= m.nameAt + 12)) bad.putByte(m.listStart + i, 0);
  bad.put(listAt + 100, Bytes(500, 0));
  // The map marks the number and name read (a record whose number or name
  // is lost makes no folder).
  const size_t keptFrom = m.listStart + m.numberAt, keptTo = m.listStart + m.nameAt + 12;
  char map[300];
  snprintf(map, sizeof map, "# Mapfile written by a test\n0x0 +\n0x0 0x%zx -\n0x%zx 0x%zx +\n0x%zx 0x%zx -\n0x1000 0x%zx +\n",
           keptFrom, keptFrom, keptTo - keptFrom, keptTo, 0x1000 - keptTo, bad.size() - 0x1000);

  Sandbox box, fresh;
  box.write("good.iso", good);
  box.write("bad.iso", bad);
  box.write("bad.iso.map", fixture::bytesOf(map));
  fresh.write("bad.iso", bad);
  fresh.write("bad.iso.map", fixture::bytesOf(map));
  ASSERT_EQ(box.run({"good.iso", "out"}).status, 0);
  const Tree goodCarve = box.tree("out");

  Result r = box.run({"bad.iso", "out"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find(songNotReplaced("out/SONG1/SONG.VR6")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(listNotReplaced(listPath("out/", 1, 1))), std::string::npos) << r.out;
  EXPECT_EQ(box.tree("out"), goodCarve);

  // Into a fresh path the damaged copies are all there is, and are written.
  Result f = fresh.run({"bad.iso", "out"});
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.out.find("not written"), std::string::npos) << f.out;
  EXPECT_EQ(fresh.read("out/SONG1/SONG.VR6"), str(bad.slice(m.listStart, m.listStart + m.recordSize)));
}

// Of two damaged copies of one event list, the one that lost fewer bytes
// wins, whichever is carved first: the state records what each lost.
TEST(SongFolders, TheLessDamagedCopyWinsWhicheverComesFirst) {
  Image good = backupOf({{1, "ALPHA"}}, 10);
  const size_t listAt = good.grid(0);
  Image worse = good, better = good;
  worse.put(listAt + 100, Bytes(500, 0));
  better.put(listAt + 100, Bytes(100, 0));
  auto mapOf = [&](size_t lostLen) {
    char map[200];
    snprintf(map, sizeof map, "# Mapfile written by a test\n0x0 +\n0x0 0x%zx +\n0x%zx 0x%zx -\n0x%zx 0x%zx +\n",
             listAt + 100, listAt + 100, lostLen, listAt + 100 + lostLen, good.size() - listAt - 100 - lostLen);
    return fixture::bytesOf(map);
  };
  Sandbox box;
  box.write("worse.iso", worse);
  box.write("worse.iso.map", mapOf(500));
  box.write("better.iso", better);
  box.write("better.iso.map", mapOf(100));
  const std::string list = listPath("out/", 1, 1);

  ASSERT_EQ(box.run({"worse.iso", "out"}).status, 2);
  const std::string worseList = box.read(list);
  Result r = box.run({"better.iso", "out"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.find(listNotReplaced(list)), std::string::npos) << r.out;
  const std::string betterList = box.read(list);
  EXPECT_NE(betterList, worseList);
  EXPECT_EQ(betterList.size(), worseList.size());

  r = box.run({"worse.iso", "out"});
  EXPECT_NE(r.out.find(listNotReplaced(list)), std::string::npos) << r.out;
  EXPECT_EQ(box.read(list), betterList);
}

}  // namespace
