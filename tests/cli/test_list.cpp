// SPDX-License-Identifier: GPL-3.0-or-later
// --list: what a backup holds, one tab-separated record per line, with the
// status a carve into a fresh folder would give; nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "Cli.h"

using namespace cli;
using fixture::Bytes;
using fixture::Image;

namespace {

size_t find(const Image& img, const Bytes& b) {
  auto it = std::search(img.bytes().begin(), img.bytes().end(), b.begin(), b.end());
  return static_cast<size_t>(it - img.bytes().begin());
}

// The sample's records up to its last take, which each case ends itself.
const char* const kSampleHead =
    "model\tRoland 1680\n"
    "song\t1\tINTRO\trecord\n"
    "eventlist\t1\t1016\n"
    "take\t1\tTAKE0001.VR6\t7000\n"
    "take\t1\tTAKE0002.VR6\t8000\n"
    "song\t2\tBALLAD\trecord\n"
    "eventlist\t2\t1316\n"
    "take\t2\tTAKE0001.VR6\t13000\n"
    "song\t3\tMIX 1\trecord\n"
    "eventlist\t3\t1616\n";

struct ListCase {
  std::string name;
  std::function<void(const Sandbox&)> prepare;  // writes b.iso (and its map)
  std::string out;
  int status;
};

std::vector<ListCase> listCases() {
  std::vector<ListCase> c;
  c.push_back({"healthy", [](const Sandbox& box) { box.write("b.iso", fixture::sampleImage(1)); },
               std::string(kSampleHead) +
                   "take\t3\tTAKE0001.VR6\t19000\n"
                   "take\t3\tTAKE0002.VR6\t20000\n"
                   "total\t3\t3\t5\t67000\n",
               0});
  c.push_back({"damaged_with_a_map",
               [](const Sandbox& box) {
                 const Image img = fixture::sampleImage(1);
                 // A sector in the middle of song 3's first take (seed 7) is lost.
                 const size_t sector = (find(img, fixture::audio(19000, 7)) / 2048 + 3) * 2048;
                 box.write("b.iso", img);
                 box.write("b.iso.map", fixture::bytesOf(mapText({{sector, 2048, '-'}}, img.size())));
               },
               std::string(kSampleHead) +
                   "take\t3\tTAKE0001.VR6\t19000\tdamaged 2048\n"
                   "take\t3\tTAKE0002.VR6\t20000\n"
                   "total\t3\t3\t5\t67000\n",
               2});
  c.push_back({"cut_short",
               [](const Sandbox& box) {
                 Image img = fixture::sampleImage(1);
                 img.truncate(find(img, fixture::audio(20000, 8)) + 5000);
                 box.write("b.iso", img);
               },
               std::string(kSampleHead) +
                   "take\t3\tTAKE0001.VR6\t19000\n"
                   "take\t3\tTAKE0002.VR6\t5000\tcut-short\n"
                   "total\t3\t3\t5\t52000\n",
               2});
  c.push_back({"split_continues",
               [](const Sandbox& box) { box.write("b.iso", fixture::twoDiscs(1).disc1); },
               "model\tRoland 1680\n"
               "song\t1\tSPLIT\trecord\n"
               "take\t1\tTAKE0001.VR6\t" +
                   std::to_string(fixture::twoDiscs(1).take1.size()) +
                   "\n"
                   "take\t1\tTAKE0003.VR6\t20480\tcontinues\n"
                   "total\t1\t0\t2\t" +
                   std::to_string(fixture::twoDiscs(1).take1.size() + 20480) + "\n",
               0});
  c.push_back({"song_missing_from_the_list",
               [](const Sandbox& box) {
                 Image img(1);
                 img.song(1, "KE\x01PT\\");
                 img.eventList(img.grid(0), 1, fixture::audio(200, 1));
                 img.eventList(img.grid(1), 9, fixture::audio(300, 2));
                 img.take(img.grid(2), 9, "0001", fixture::audio(3000, 3));
                 img.padToSector();
                 box.write("b.iso", img);
               },
               "model\tRoland 1680\n"
#ifdef _WIN32
               "song\t1\tKE_PT_\trecord\n"  // Windows refuses control bytes in a name file's name
#else
               "song\t1\tKE\\x01PT_\trecord\n"
#endif
               "eventlist\t1\t216\n"
               "song\t9\t\tno-record\n"
               "eventlist\t9\t316\n"
               "take\t9\tTAKE0001.VR6\t3000\n"
               "total\t2\t2\t1\t3000\n",
               2});
  return c;
}

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class List : public ::testing::TestWithParam<ListCase> {};

// The listing's exact records and status, the same status and take sizes
// as a carve of the same image into a fresh folder, and a working folder
// the listing left as it was (a carve there before it included).
TEST_P(List, RecordsStatusAndNothingWritten) {
  const ListCase& c = GetParam();
  Sandbox box;
  c.prepare(box);
  box.mkdir("SONG1");
  box.write("SONG1/TAKE0001.VR6", fixture::bytesOf("an earlier carve"));
  const Tree before = box.tree();
  const Result r = box.run({"--list", "b.iso"});
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(box.tree(), before);

  Sandbox carve;
  c.prepare(carve);
  const Result cr = carve.run({"b.iso", "out"});
  EXPECT_EQ(cr.status, c.status);
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const bool take = line.rfind("take\t", 0) == 0, list = line.rfind("eventlist\t", 0) == 0;
    if (!take && !list) continue;
    std::istringstream f(line.substr(take ? 5 : 10));
    std::string song, name, bytes;
    std::getline(f, song, '\t');
    if (take) std::getline(f, name, '\t');
    std::getline(f, bytes, '\t');
    if (list) name = "EVENTLST.VR6";
    EXPECT_EQ(std::to_string(carve.read("out/SONG" + song + "/" + name).size()), bytes) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, List, ::testing::ValuesIn(listCases()),
                         [](const ::testing::TestParamInfo<ListCase>& i) { return i.param.name; });

// A drive is refused (the disc is carved or ripped first), as is an output
// path; neither writes anything.
TEST(ListRefusals, DriveOrOutputPath) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", "E"}, std::vector<std::string>{"--list", "b.iso", "out"}}) {
    Sandbox box;
    box.write("b.iso", fixture::sampleImage(1));
    const Tree before = box.tree();
    const Result r = box.run(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.tree(), before);
  }
}

}  // namespace
