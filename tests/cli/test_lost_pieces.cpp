// SPDX-License-Identifier: GPL-3.0-or-later
// One unreadable spot costs no more than the files it lies in: a damaged
// song list, a lost first sector (and with it the model signature) still
// leave every take and event list carved, byte for byte as from the
// undamaged image. Images that are no backup stay refused.
#include <gtest/gtest.h>

#include <cstdio>

#include "Cli.h"

using namespace cli;
using fixture::Bytes;
using fixture::Image;

namespace {

// A backup of `songs` songs numbered 1 on (named "S1" ...), an event list for
// each of listSongs and a take for each of takeSongs, from grid position 1 on.
Image backup(int code, int songs, const std::vector<int>& listSongs, const std::vector<int>& takeSongs) {
  Image img(code);
  for (int s = 1; s <= songs; s++) img.song(static_cast<uint8_t>(s), "S" + std::to_string(s));
  size_t end = img.grid(1) - 25;
  uint32_t seed = 7;
  for (int s : listSongs) img.eventList(img.gridAtOrAfter(end + 25), static_cast<uint8_t>(s), fixture::audio(700, seed++), {}, &end);
  int n = 1;
  for (int s : takeSongs) {
    end = img.take(img.gridAtOrAfter(end + 25), static_cast<uint8_t>(s), img.takeNumber(n), fixture::audio(9000 + 1000 * n, seed++));
    n++;
  }
  img.padToSector();
  return img;
}

// Zero-fills [from, to) of the image as a rescue leaves unreadable bytes, and
// returns the GNU ddrescue map that marks them.
std::string lose(Image& img, const std::vector<std::pair<size_t, size_t>>& ranges) {
  std::string map = "# Mapfile written by a test\n0x0 +\n";
  size_t at = 0;
  char line[80];
  for (const auto& r : ranges) {
    img.put(r.first, Bytes(r.second - r.first, 0));
    if (r.first > at) {
      snprintf(line, sizeof line, "0x%zx 0x%zx +\n", at, r.first - at);
      map += line;
    }
    snprintf(line, sizeof line, "0x%zx 0x%zx -\n", r.first, r.second - r.first);
    map += line;
    at = r.second;
  }
  if (img.size() > at) {
    snprintf(line, sizeof line, "0x%zx 0x%zx +\n", at, img.size() - at);
    map += line;
  }
  return map;
}

bool isSongRecordOrName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string file = path.substr(slash + 1);
  return file.compare(0, 5, "SONG.") == 0 || (file.size() > 4 && file.substr(file.size() - 4) == ".txt");
}

// Every take and event list of the undamaged carve, byte for byte, and no
// file beside them but song records and name files.
void expectSameTakesAndLists(const Tree& got, const Tree& whole) {
  size_t compared = 0;
  for (const auto& [path, bytes] : whole) {
    if (path.back() == '/' || isSongRecordOrName(path)) continue;
    auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE() << "missing: " << path;
      continue;
    }
    EXPECT_TRUE(it->second == bytes) << "differs: " << path;
    compared++;
  }
  EXPECT_GT(compared, 0u);
  for (const auto& [path, bytes] : got)
    if (path.back() != '/' && !isSongRecordOrName(path) && whole.count(path) == 0)
      ADD_FAILURE() << "not in the undamaged carve: " << path;
}

Tree carveWhole(const Image& img) {
  Sandbox box;
  box.write("b.iso", img);
  Result r = box.run({"b.iso", "out"});
  EXPECT_EQ(r.status, 0);
  return box.tree("out");
}

// The first line of the summary on standard error.
std::string summary(const Result& r) { return r.err.substr(0, r.err.find('\n') + 1); }

bool has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }

}  // namespace

// The first sector lost, with a map that says so and as a copy without a
// map (zero-filled): the backup is recognised from its takes, every take
// and event list is carved, each song gets its folder with a warning.
struct FirstSector {
  int code;
  bool map;
};

void PrintTo(const FirstSector& c, std::ostream* os) { *os << "model " << c.code << (c.map ? " with map" : " no map"); }

class FirstSectorLost : public ::testing::TestWithParam<FirstSector> {};

TEST_P(FirstSectorLost, RecognisedFromTheTakes) {
  const FirstSector c = GetParam();
  Image img = backup(c.code, 3, {1, 2}, {1, 2, 3, 1});
  const Tree whole = carveWhole(img);
  const std::string map = lose(img, {{0, 2048}});
  Sandbox box;
  box.write("b.iso", img);
  if (c.map) box.write("b.iso.map", fixture::bytesOf(map));
  Result r = box.run({"b.iso", "out"});

  const fixture::Model& m = img.m();
  EXPECT_TRUE(has(r.out, head("b.iso", img.size()) + (c.map ? mapSummary("b.iso.map", 2048, 1) : "") +
                             recognisedFromTakes() + m.message))
      << r.out;
  EXPECT_TRUE(has(r.out, tail()));
  if (c.map) {
    // Every record of the first sector is lost in its number or name byte;
    // the walk ends at the first record after it (zero bytes).
    unsigned lost = 0;
    for (size_t at = m.listStart; at + m.numberAt < 2048 || at + m.nameAt < 2048; at += m.recordSize) lost++;
    EXPECT_TRUE(has(r.out, m.message + recordsLost(m.listStart, lost))) << r.out;
  }
  for (int s : {1, 2, 3}) {
    const std::string folder = "out/SONG" + std::to_string(s);
    EXPECT_TRUE(has(r.out, dirMade(folder) + songWithoutRecord(s, folder))) << s;
  }
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(summary(r), "; damaged: ")) << r.err;
  EXPECT_TRUE(has(summary(r), "3 songs without a record\n")) << r.err;
  const Tree got = box.tree("out");
  expectSameTakesAndLists(got, whole);
  for (const auto& [path, bytes] : got) EXPECT_FALSE(isSongRecordOrName(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(OnePerFamily, FirstSectorLost,
                         ::testing::Values(FirstSector{1, true}, FirstSector{1, false}, FirstSector{4, true},
                                           FirstSector{4, false}, FirstSector{3, true}, FirstSector{3, false}),
                         [](const ::testing::TestParamInfo<FirstSector>& i) {
                           return "model" + std::to_string(i.param.code) + (i.param.map ? "_map" : "_nomap");
                         });

// What the fallback must not take for a backup: refused exactly as before.
TEST(FirstSectorLost, NonBackupsAndDataDiscsAreStillRefused) {
  struct Case {
    const char* what;
    Bytes image;
    bool map;  // a map marking the first sector lost
    std::string says;
  };
  std::vector<Case> cases;
  {
    // A data disc: an ISO 9660 volume (its descriptor at sector 16) holding
    // a backup as a file from sector 20 on.
    Image inner = backup(1, 2, {1}, {1, 2});
    Bytes iso(20 * 2048, 0);
    const Bytes pvd = fixture::bytesOf(std::string("\x01" "CD001\x01", 7));
    std::copy(pvd.begin(), pvd.end(), iso.begin() + 16 * 2048);
    iso.insert(iso.end(), inner.bytes().begin(), inner.bytes().end());
    cases.push_back({"ISO 9660 disc holding a backup", iso, false, notABackup()});
    cases.push_back({"ISO 9660 disc holding a backup, first sector lost", iso, true, notABackup()});
    // UDF names its volume recognition sequence instead.
    Bytes udf = iso;
    const Bytes bea = fixture::bytesOf(std::string("\x00" "BEA01\x01", 7));
    std::copy(bea.begin(), bea.end(), udf.begin() + 16 * 2048);
    cases.push_back({"UDF disc holding a backup", udf, false, notABackup()});
  }
  {
    // No take header at all behind zeros.
    Bytes b(4096, 0);
    Bytes a = fixture::audio(50000, 3);
    b.insert(b.end(), a.begin(), a.end());
    cases.push_back({"zeros then no backup", b, false, notABackup()});
    cases.push_back({"nothing but zeros, first sector lost", Bytes(8192, 0), true, noData()});
  }
  {
    // Takes of the 1680 family, one of them ending at the VS-1880's signature.
    Image img = backup(1, 2, {}, {1, 2, 1});
    const Bytes bytes = img.bytes();
    const Bytes sig = fixture::bytesOf("VS1680");
    auto last = std::find_end(bytes.begin(), bytes.end(), sig.begin(), sig.end());
    img.put(static_cast<size_t>(last - bytes.begin()), std::string("VS1880"));
    img.put(0, Bytes(2048, 0));
    cases.push_back({"takes ending at two models' signatures", img.bytes(), false, notABackup()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.write("b.iso", c.image);
    if (c.map) box.write("b.iso.map", fixture::bytesOf("# Mapfile\n0x0 +\n0x0 0x800 -\n0x800 0x" +
                                                        [&] {
                                                          char h[32];
                                                          snprintf(h, sizeof h, "%zx", c.image.size() - 2048);
                                                          return std::string(h);
                                                        }() +
                                                        " +\n"));
    Result r = box.run({"b.iso", "out"});
    const std::string mapLine = c.map ? mapSummary("b.iso.map", 2048, 1) : "";
    EXPECT_EQ(r.out, banner() + dirMade("out/") + head("b.iso", c.image.size()) + mapLine + c.says +
                         (c.says == noData() ? "" : tail()) +
                         (c.map ? imageDamaged("b.iso", "b.iso.map", 2048, 0) : ""));
    EXPECT_EQ(r.status, c.map ? 2 : 1);
    // The output path, made by the run and left empty, is removed again.
    EXPECT_FALSE(box.exists("out"));
  }
}

// A damaged song list, walked with its map: a record whose number or first
// name byte is lost makes no folder and is warned of, the walk goes on, and
// the files of its song get their folder all the same.
struct ListCase {
  const char* what;
  int code;
  int songs;
  std::vector<std::pair<size_t, size_t>> lost;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class DamagedSongList : public ::testing::TestWithParam<ListCase> {};

TEST_P(DamagedSongList, EveryFileStillCarved) {
  const ListCase& c = GetParam();
  // Files for the first, a middle and the last song.
  const int mid = c.songs / 2 + 2;
  Image img = backup(c.code, c.songs, {1, mid}, {mid, c.songs, 1});
  const Tree whole = carveWhole(img);
  const std::string map = lose(img, c.lost);
  Sandbox box;
  box.write("b.iso", img);
  box.write("b.iso.map", fixture::bytesOf(map));
  Result r = box.run({"b.iso", "out"});

  const fixture::Model& m = img.m();
  auto isLost = [&](size_t at) {
    for (const auto& l : c.lost)
      if (at >= l.first && at < l.second) return true;
    return false;
  };
  // The walk as the rules give it: lost records are runs of warnings; the
  // others are songs, whose files the undamaged carve holds.
  Tree want;
  std::string lines;
  size_t runFrom = 0;
  unsigned run = 0;
  std::vector<int> listed;
  for (int i = 0; i < c.songs; i++) {
    const size_t at = m.listStart + i * m.recordSize;
    if (isLost(at + m.numberAt) || isLost(at + m.nameAt)) {
      if (run++ == 0) runFrom = at;
      continue;
    }
    if (run != 0) lines += recordsLost(runFrom, run);
    run = 0;
    const int song = static_cast<int8_t>(i + 1);
    listed.push_back(song);
    const std::string folder = "SONG" + std::to_string(song);
    want[folder + "/"] = "";
    want[folder + "/SONG" + m.ext] = str(img.slice(at, at + m.recordSize));
    want[folder + "/S" + std::to_string(i + 1) + ".txt"] = nameFileText("S" + std::to_string(i + 1));
  }
  if (run != 0) {
    EXPECT_TRUE(has(r.out, recordsLost(runFrom, run))) << r.out;
  }
  EXPECT_TRUE(has(r.out, lines)) << r.out;
  // The songs with files but no record get their folders.
  unsigned orphans = 0;
  for (int n : {1, mid, c.songs}) {
    const int s = static_cast<int8_t>(n);
    if (std::find(listed.begin(), listed.end(), s) != listed.end()) continue;
    const std::string folder = "out/SONG" + std::to_string(s);
    EXPECT_TRUE(has(r.out, dirMade(folder) + songWithoutRecord(s, folder))) << s;
    want["SONG" + std::to_string(s) + "/"] = "";
    orphans++;
  }
  ASSERT_GT(orphans, 0u);
  for (const auto& [path, bytes] : whole)
    if (!isSongRecordOrName(path) && path.back() != '/') want[path] = bytes;
  EXPECT_EQ(box.tree("out"), want);
  EXPECT_TRUE(has(r.out, tail()));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(summary(r), std::to_string(orphans) + (orphans == 1 ? " song" : " songs") + " without a record"))
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedSongList,
    ::testing::Values(
        // The list over two sectors and into a third, its second sector lost:
        // records after it count again.
        ListCase{"1680 list second sector lost", 1, 120, {{2048, 4096}}},
        ListCase{"880 list second sector lost", 4, 210, {{2048, 4096}}},
        ListCase{"2480 list second sector lost", 3, 100, {{2048, 4096}}},
        // One byte: the middle song's first name byte, or its number.
        ListCase{"1680 name byte lost", 1, 5, {{42 + 3 * 38 + 6, 42 + 3 * 38 + 7}}},
        ListCase{"880 number byte lost", 5, 5, {{42 + 3 * 20 + 5, 42 + 3 * 20 + 6}}},
        ListCase{"2000 name byte lost", 8, 5, {{44 + 3 * 44 + 10, 44 + 3 * 44 + 11}}}),
    [](const ::testing::TestParamInfo<ListCase>& i) { return testName(i.param.what); });
