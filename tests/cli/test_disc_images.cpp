// SPDX-License-Identifier: GPL-3.0-or-later
// Images in the containers of CD tools: raw sectors of 2352 or 2448 bytes
// (Mode 1 or Mode 2 Form 1), with or without a cue sheet, and Nero images
// (disc-at-once with a pregap, track-at-once). Each is carved to the same
// tree, with the same console, as the .iso of the same disc; what differs
// is one line naming the container, and the warnings for its sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "CdImages.h"
#include "Cli.h"
#include "SongFolders.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace cli;
using fixture::Bytes;
using fixture::CdMode;

namespace {

// The sample image of model 1 is built on the first call and then shared by every test here. A
// test that changes its bytes must copy them first, as SectorWithoutDataIsLostAndZeroFilled does
// with `iso`.
const fixture::Image& disc() {
  static const fixture::Image img = fixture::sampleImage(1);
  return img;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not replaced again. For example, "b.iso" to "disc/b.iso" in "b.iso b.iso" yields "disc/b.iso
  // disc/b.iso".
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// The console and tree of a carve of iso (with map text beside it when
// given) into out.
struct Carve {
  // The run's output and status, and the tree found under "out" afterwards.
  Result r;
  Tree tree;
};

// Each call uses a fresh sandbox. The map text goes to "b.iso.map" beside the image, where the
// expected output (mapSummary("b.iso.map", ...)) shows the program finds and reads it.
Carve carveIso(const Bytes& iso, const std::string& map = "") {
  Sandbox box;
  box.write("b.iso", iso);
  if (!map.empty()) box.write("b.iso.map", fixture::bytesOf(map));
  Carve c{box.run({"b.iso", "out"}), box.tree("out")};
  return c;
}

// The sector of the image that holds the middle of a take's data.
size_t takeSector() {
  // Carves the disc, takes 64 bytes from the middle of TAKE0002 of song 3, and finds them in the
  // image. The byte offset divided by 2048 is the sector holding them; an offset of 300000, for
  // example, gives sector 146. The damage tests then break exactly that sector, so it lands inside
  // a carved take.
  const Bytes& b = disc().bytes();
  Sandbox box;
  box.write("b.iso", disc());
  box.run({"b.iso", "out"});
  const std::string take = box.read("out/SONG3/TAKE0002.VR6");
  const Bytes mid = fixture::bytesOf(take.substr(take.size() / 2, 64));
  auto at = std::search(b.begin(), b.end(), mid.begin(), mid.end());
  EXPECT_NE(at, b.end());
  return static_cast<size_t>(at - b.begin()) / 2048;
}

// One way to wrap the disc. `kind`, `sectorSize`, `origin` and `dataName` feed the one
// containerLine that the run prints beyond the .iso's console. `origin` is the byte offset where
// the data track begins in the data file: 0 for a bare raw file, 300 * 2352 after an audio track.
struct Container {
  const char* what;
  std::string open;  // the file named on the command line
  // The files it consists of, from the .iso's bytes.
  std::function<std::vector<std::pair<std::string, Bytes>>(const Bytes&)> files;
  std::string kind;
  unsigned sectorSize;
  uint64_t origin;
  std::string dataName;
};

void PrintTo(const Container& c, std::ostream* os) { *os << c.what; }

using Files = std::vector<std::pair<std::string, Bytes>>;

// A single file of the .iso's sectors rewritten as raw sectors of the given mode and size.
Files raw(const std::string& name, const Bytes& iso, CdMode mode, size_t size) {
  return {{name, fixture::rawSectors(iso, mode, size)}};
}

// The cue sheet names `named`, while the data is written at `data`. These differ when the cue
// gives a path relative to its own folder.
Files withCue(const std::string& cue, const std::string& named, const std::string& data, const Bytes& bytes) {
  return {{cue, fixture::bytesOf(fixture::cueSheet(named, "MODE1/2352"))}, {data, bytes}};
}

// 150 sectors of 2048 bytes: 307200 bytes of pregap before the data track of the 2048-byte Nero
// image.
const size_t kPregap = 150 * 2048;

class Containers : public ::testing::TestWithParam<Container> {};

// The expected console is the .iso carve's with "b.iso" renamed to the container's file, and one
// containerLine placed after the shared opening. The sector count is the .iso's size over 2048,
// whatever the container's sector size.
TEST_P(Containers, CarveAsTheIso) {
  const Container& c = GetParam();
  const Bytes& iso = disc().bytes();
  const Carve want = carveIso(iso);
  ASSERT_EQ(want.r.status, 0);
  Sandbox box;
  // The folders exist for the cue-in-a-folder case; other cases leave them empty, and only "out"
  // is compared.
  box.mkdir("disc");
  box.mkdir("disc/data");
  for (const auto& f : c.files(iso)) box.write(f.first, f.second);
  Result r = box.run({c.open, "out"});
  const std::string opening = banner() + dirMade("out/");
  // The .iso run's opening (banner and "out/" made) is cut off so that it is not counted twice.
  EXPECT_EQ(r.out, opening + containerLine(c.open, c.kind, iso.size() / 2048, c.sectorSize, c.origin, c.dataName) +
                       replaceAll(want.r.out, "b.iso", c.open).substr(opening.size()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.tree("out"), want.tree);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Containers,
    ::testing::Values(
        Container{"Mode 1 2352", "b.bin", [](const Bytes& i) { return raw("b.bin", i, CdMode::Mode1, 2352); },
                  "raw", 2352, 0, "b.bin"},
        Container{"Mode 1 2448", "b.img", [](const Bytes& i) { return raw("b.img", i, CdMode::Mode1, 2448); },
                  "raw", 2448, 0, "b.img"},
        Container{"Mode 2 Form 1 2352", "b.bin",
                  [](const Bytes& i) { return raw("b.bin", i, CdMode::Mode2Form1, 2352); }, "raw", 2352, 0, "b.bin"},
        Container{"Mode 2 Form 1 2448", "b.mdf",
                  [](const Bytes& i) { return raw("b.mdf", i, CdMode::Mode2Form1, 2448); }, "raw", 2448, 0, "b.mdf"},
        Container{"cue beside its file", "b.cue",
                  [](const Bytes& i) { return withCue("b.cue", "b.bin", "b.bin", fixture::rawSectors(i, CdMode::Mode1, 2352)); },
                  "cue sheet", 2352, 0, "b.bin"},
        Container{"cue in a folder, backslash", "disc/b.cue",
                  [](const Bytes& i) {
                    // The cue names its file with a backslash, relative to the cue's own folder,
                    // so the data must be looked for at disc/data/b.bin.
                    return withCue("disc/b.cue", "data\\b.bin", "disc/data/b.bin",
                                   fixture::rawSectors(i, CdMode::Mode1, 2352));
                  },
                  "cue sheet", 2352, 0, "disc/data/b.bin"},
        Container{"cue, audio track first", "b.cue",
                  [](const Bytes& i) {
                    // 300 audio sectors of 0x11 precede the data track, which therefore starts at
                    // byte 300 * 2352 = 705600, the origin expected below.
                    Bytes data(300 * 2352, 0x11);
                    const Bytes t = fixture::rawSectors(i, CdMode::Mode2Form1, 2352);
                    data.insert(data.end(), t.begin(), t.end());
                    return Files{{"b.cue", fixture::bytesOf(fixture::cueSheet("b.bin", "MODE2/2352", 300))},
                                 {"b.bin", data}};
                  },
                  "cue sheet", 2352, 300 * 2352, "b.bin"},
        Container{"cue of 2048-byte sectors", "b.cue",
                  [](const Bytes& i) {
                    // A cue of 2048-byte sectors may name the .iso itself as its data file.
                    return Files{{"b.cue", fixture::bytesOf(fixture::cueSheet("b.iso", "MODE1/2048"))}, {"b.iso", i}};
                  },
                  "cue sheet", 2048, 0, "b.iso"},
        Container{"Nero DAO 2048 with a zero pregap", "b.nrg",
                  [](const Bytes& i) {
                    return Files{{"b.nrg", fixture::nrgImage({{i, 0, 2048, kPregap}}, true, false)}};
                  },
                  "Nero disc-at-once", 2048, kPregap, "b.nrg"},
        Container{"Nero DAO raw 2352, new footer", "b.nrg",
                  [](const Bytes& i) {
                    // A raw Mode 1 track with a pregap of 150 raw sectors, so the origin is 150 *
                    // 2352 = 352800 bytes.
                    return Files{{"b.nrg", fixture::nrgImage({{fixture::rawSectors(i, CdMode::Mode1, 2352), 5, 2352,
                                                               150 * 2352}},
                                                             true, true)}};
                  },
                  "Nero disc-at-once", 2352, 150 * 2352, "b.nrg"},
        Container{"Nero TAO 2336", "b.nrg",
                  [](const Bytes& i) {
                    return Files{{"b.nrg", fixture::nrgImage({{fixture::rawSectors(i, CdMode::Mode2Form1, 2336), 3,
                                                               2336}},
                                                             false, false)}};
                  },
                  "Nero track-at-once", 2336, 0, "b.nrg"},
        Container{"Nero TAO 2448 after an audio track", "b.nrg",
                  [](const Bytes& i) {
                    // A 10-sector audio track first, then the 2448-byte data track at byte 10 *
                    // 2352 = 23520.
                    return Files{{"b.nrg", fixture::nrgImage({{Bytes(10 * 2352, 0x22), 7, 2352},
                                                              {fixture::rawSectors(i, CdMode::Mode2Form1, 2448), 0x11,
                                                               2448}},
                                                             false, true)}};
                  },
                  "Nero track-at-once", 2448, 10 * 2352, "b.nrg"}),
    [](const ::testing::TestParamInfo<Container>& i) { return testName(i.param.what); });

// Lines of text, without those given.
std::string without(const std::string& out, const std::vector<std::string>& lines) {
  // Each line's first occurrence is erased in turn. A line that is not found fails the test but
  // leaves the text unchanged, so the final comparison still shows what else differs.
  std::string s = out;
  for (const std::string& l : lines) {
    const size_t at = s.find(l);
    EXPECT_NE(at, std::string::npos) << "no line " << l << " in\n" << out;
    if (at != std::string::npos) s.erase(at, l.size());
  }
  return s;
}

// A broken EDC leaves the user bytes as they were. The carve therefore matches the .iso's tree
// exactly, and only the warnings and status 2 show the damage.
TEST(ContainerSectors, BrokenEdcIsReportedAndTheBytesCarvedAsRead) {
  const Bytes& iso = disc().bytes();
  const size_t k = takeSector();
  const Carve want = carveIso(iso);
  // Both a Mode 1 and a Mode 2 Form 1 layout, at the two raw sector sizes.
  for (auto [mode, size] : {std::pair{CdMode::Mode1, size_t{2352}}, std::pair{CdMode::Mode2Form1, size_t{2448}}}) {
    Bytes b = fixture::rawSectors(iso, mode, size);
    fixture::breakEdc(b, size, k, mode);
    Sandbox box;
    box.write("b.bin", b);
    Result r = box.run({"b.bin", "out"});
    const std::string take = "out/SONG3/TAKE0002.VR6";
    const uint64_t takeSize = box.read(take).size();
    // The two EDC warnings and the container line are removed; what remains must be the .iso run's
    // console.
    EXPECT_EQ(without(r.out, {containerLine("b.bin", "raw", iso.size() / 2048, static_cast<unsigned>(size), 0, "b.bin"),
                              badEdcSectors("b.bin", 1, k), badEdcFile("take", take, 2048, takeSize)}),
              replaceAll(want.r.out, "b.iso", "b.bin"));
    EXPECT_EQ(r.status, 2);
    // The closing summary on stderr counts the damaged file.
    EXPECT_NE(r.err.find("; damaged: 1 file with sectors whose EDC does not match\n"), std::string::npos) << r.err;
    EXPECT_EQ(box.tree("out"), want.tree);
  }
}

// A sector without sync is lost as a sector the map marks unreadable is:
// zero-filled, with the same warnings, the closing lines saying why.
TEST(ContainerSectors, SectorWithoutDataIsLostAndZeroFilled) {
  // This is a copy, since the .iso run it is compared with has sector `k` zeroed and marked lost
  // in a map.
  Bytes iso = disc().bytes();
  const size_t k = takeSector();
  Bytes b = fixture::rawSectors(iso, CdMode::Mode1, 2352);
  fixture::breakSync(b, 2352, k);
  std::fill(iso.begin() + static_cast<long>(k * 2048), iso.begin() + static_cast<long>(k * 2048 + 2048), 0);
  const Carve want = carveIso(iso, mapText({{k * 2048, 2048, '-'}}, iso.size()));
  Sandbox box;
  box.write("b.bin", b);
  Result r = box.run({"b.bin", "out"});
  // The .iso run's wording about its map is swapped for the wording about a sector without data.
  // Everything else of the two runs must agree.
  std::string expect = replaceAll(want.r.out, mapSummary("b.iso.map", 2048, 1), noDataSummary(2048, 1));
  expect = replaceAll(expect, imageDamaged("b.iso", "b.iso.map", 2048, 1), noDataDamaged("b.bin", 2048, 1));
  EXPECT_EQ(without(r.out, {containerLine("b.bin", "raw", iso.size() / 2048, 2352, 0, "b.bin"),
                            noDataSectors("b.bin", 1, k)}),
            replaceAll(expect, "b.iso", "b.bin"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(box.tree("out"), want.tree);
}

// The map of a raw image is in its own bytes: ten lost bytes of a raw
// sector lose its whole user sector.
TEST(ContainerSectors, MapInTheDataFilesBytes) {
  // `want` is a damaged run (status 2) of the .iso with a 2048-byte lost range at sector k. Each
  // raw case must reproduce it from a map of only ten raw bytes.
  const Bytes& iso = disc().bytes();
  const size_t k = takeSector();
  const Carve want = carveIso(iso, mapText({{k * 2048, 2048, '-'}}, iso.size()));
  ASSERT_EQ(want.r.status, 2);
  for (size_t size : {2352, 2448}) {
    const Bytes b = fixture::rawSectors(iso, CdMode::Mode1, size);
    Sandbox box;
    box.write("b.bin", b);
    // Positions in this map are raw-file bytes. Offset k * size + 1000 lies inside raw sector k,
    // so all of user sector k is lost.
    box.write("b.bin.map", fixture::bytesOf(mapText({{k * size + 1000, 10, '-'}}, b.size())));
    Result r = box.run({"b.bin", "out"});
    EXPECT_EQ(without(r.out, {containerLine("b.bin", "raw", iso.size() / 2048, static_cast<unsigned>(size), 0, "b.bin")}),
              replaceAll(want.r.out, "b.iso", "b.bin"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(box.tree("out"), want.tree);
  }
}

// A raw image that ends inside a sector holds the user bytes up to there:
// it is carved as the .iso cut at the same user byte.
TEST(ContainerSectors, CutShortInsideASectorAsTheIsoCutThere) {
  const Bytes& whole = disc().bytes();
  const size_t k = takeSector();
  Bytes b = fixture::rawSectors(whole, CdMode::Mode1, 2352);
  // A Mode 1 raw sector has 16 bytes of sync and header before its user data. Cutting at k * 2352
  // + 16 + 1000 therefore keeps 1000 user bytes of sector k, matching the .iso cut at k * 2048 +
  // 1000.
  b.resize(k * 2352 + 16 + 1000);
  const Bytes iso(whole.begin(), whole.begin() + static_cast<long>(k * 2048 + 1000));
  const Carve want = carveIso(iso);
  ASSERT_EQ(want.r.status, 2);
  Sandbox box;
  box.write("b.bin", b);
  Result r = box.run({"b.bin", "out"});
  // The partial last sector counts, so the container line reports k + 1 sectors.
  EXPECT_EQ(without(r.out, {containerLine("b.bin", "raw", k + 1, 2352, 0, "b.bin")}),
            replaceAll(want.r.out, "b.iso", "b.bin"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(box.tree("out"), want.tree);
}

TEST(ContainerRefused, CueNamingAMissingFile) {
  Sandbox box;
  box.write("b.cue", fixture::bytesOf(fixture::cueSheet("gone.bin", "MODE1/2352")));
  Result r = box.run({"b.cue", "out"});
  EXPECT_PRED2(sameUpToReasons, r.out,
               banner() + dirMade("out/") + containerRefused("b.cue", cueDataMissing("gone.bin")));
  // A cue that cannot be opened refuses the run with status 1, before anything is carved.
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(box.exists("out"));  // a folder the run made and left empty is removed
}

#ifndef _WIN32
TEST(ContainerRefused, CueNamingAFifoIsNotOpenedForData) {
  Sandbox box;
  box.write("b.cue", fixture::bytesOf(fixture::cueSheet("pipe.bin", "MODE1/2352")));
  // Opening a FIFO for reading blocks until a writer appears, so the run must refuse it as not a
  // regular file rather than open it.
  ASSERT_EQ(mkfifo(box.path("pipe.bin").c_str(), 0600), 0);
  Result r = box.run({"b.cue", "out"});
  EXPECT_EQ(r.out, banner() + dirMade("out/") + containerRefused("b.cue", cueDataNotRegular("pipe.bin")));
  EXPECT_EQ(r.status, 1);
}
#endif

TEST(ContainerRefused, NeroImagesWithoutAUsableDataTrack) {
  const Bytes& iso = disc().bytes();
  struct Case {
    const char* what;
    Bytes image;
    std::string why;
  } cases[] = {
      {"audio only", fixture::nrgImage({{Bytes(20 * 2352, 1), 7, 2352}}, true, false),
       "it ends in a Nero footer, but it holds no data track"},
      {"a mode not known", fixture::nrgImage({{iso, 0x21, 2048}}, false, true),
       "it ends in a Nero footer, but its first data track has a mode this program does not know"},
      {"sector size not the mode's", fixture::nrgImage({{iso, 0, 2352}}, true, true),
       "it ends in a Nero footer, but its first data track's sector size does not fit its mode"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.write("b.nrg", c.image);
    Result r = box.run({"b.nrg", "out"});
    EXPECT_EQ(r.out, banner() + dirMade("out/") + containerRefused("b.nrg", c.why)) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }
  // A footer whose chunk list lies past the end of the file.
  Bytes b = iso;
  // The Nero tag at the end makes the file look like a Nero image, so it is refused with status 1
  // instead of being carved as an .iso.
  for (int x : {int{'N'}, int{'E'}, int{'R'}, int{'O'}, 0x7F, 0xFF, 0xFF, 0xFF}) b.push_back(static_cast<uint8_t>(x));
  Sandbox box;
  box.write("b.nrg", b);
  Result r = box.run({"b.nrg", "out"});
  EXPECT_EQ(r.out, banner() + dirMade("out/") +
                       containerRefused("b.nrg", "it ends in a Nero footer, but its chunk list lies outside the file"));
  EXPECT_EQ(r.status, 1);
}

}  // namespace

namespace {

// A container with random bytes of its headers and chunk list spoiled: the
// sync, header and subheader bytes of a few sectors, the Nero chunk list
// and footer, the cue sheet's text.
Bytes spoil(Bytes b, size_t from, size_t to, fixture::Random& rnd, int bytes) {
  // `b` is taken by value, so the caller's bytes stay whole. The same position may be hit twice,
  // and an empty range [from, to) leaves `b` unchanged.
  for (int i = 0; i < bytes && to > from; i++) b[from + rnd.next() % (to - from)] = static_cast<uint8_t>(rnd.next());
  return b;
}

}  // namespace

// Whatever a spoiled container holds, the run ends with a status it
// explains and writes nothing but song folders.
TEST(ContainerRefused, SpoiledContainersEndCleanly) {
  // A one-song, one-take image keeps each of the 30 runs short.
  fixture::Image small(1);
  small.song(1, "ONE");
  small.take(small.grid(1), 1, "0001", fixture::audio(3000, 5));
  small.padToSector();
  const Bytes& iso = small.bytes();
  const Bytes raw = fixture::rawSectors(iso, CdMode::Mode1, 2352);
  const Bytes nrgDao = fixture::nrgImage({{raw, 5, 2352, 2 * 2352}}, true, false);
  const Bytes nrgTao = fixture::nrgImage({{iso, 0, 2048}}, false, true);
  const std::string cue = fixture::cueSheet("b.bin", "MODE1/2352", 2);
  // The fixed seed makes the variants the same on every run. With `variant % 4`, cases 0 and 1 get
  // 8 variants each and cases 2 and 3 get 7.
  fixture::Random rnd{0xC0DEu};
  for (int variant = 0; variant < 30; variant++) {
    SCOPED_TRACE(variant);
    Sandbox box;
    std::string open;
    switch (variant % 4) {
      case 0:  // the first sectors' headers
        box.write(open = "b.bin", spoil(raw, 0, 4 * 2352, rnd, 6));
        break;
      case 1:  // the chunk list and the footer
        // By the comment above, the last 120 bytes of the disc-at-once image are where the chunk
        // list and footer lie.
        box.write(open = "b.nrg", spoil(nrgDao, nrgDao.size() - 120, nrgDao.size(), rnd, 3));
        break;
      case 2:
        box.write(open = "b.nrg", spoil(nrgTao, nrgTao.size() - 100, nrgTao.size(), rnd, 3));
        break;
      default:
        // Only the cue text is spoiled; the data file it should name stays whole.
        box.write(open = "b.cue", spoil(fixture::bytesOf(cue), 0, cue.size(), rnd, 4));
        box.write("b.bin", raw);
        break;
    }
    RunOptions o;
    // Bounds each run, so that a spoiled length cannot keep the run going indefinitely.
    o.timeoutSeconds = 60;
    Result r = box.run({open, "out"}, o);
    // A signal other than 0 means the program did not end on its own.
    ASSERT_EQ(r.signal, 0) << r.out;
    // A spoiled byte may do no harm (0), damage sectors (2) or get the container refused (1). Any
    // of these is an explained end.
    EXPECT_TRUE(r.status >= 0 && r.status <= 2) << r.status << "\n" << r.out;
    // Every fault the helper finds under "out" is reported separately, so one run can show
    // several.
    for (const std::string& fault : songfolders::faultsBelow(box.path("out"))) ADD_FAILURE() << fault;
  }
}
