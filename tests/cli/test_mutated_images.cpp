// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged backups: the seed images with bytes flipped, headers, signatures,
// markers and huge lengths planted on the recorder's grid, song numbers
// changed, pieces repeated and the image cut short, always with the same
// random seed. Whatever the bytes say, the run ends by itself with a
// closing line that says how it ended and an exit status that agrees with
// it, and it writes nothing but files in song folders below the output
// path.
#include <gtest/gtest.h>

#include <cstring>

#include "Cli.h"
#include "SongFolders.h"

using namespace cli;
using fixture::Bytes;

namespace {

// What a damaged backup may hold where the carver looks.
std::vector<Bytes> plantings(const fixture::Model& m) {
  std::vector<Bytes> p;
  for (int code : fixture::allModels()) p.push_back(fixture::bytesOf(fixture::model(code).signature));
  for (const char* s : {"TAKE", "EVENTLSTVR", "EVENTLSTVS", "EVENTLS0VR", "TAKE EVENT LIST ", "TK000001VR1",
                        "TK000001VS2", "TAKE0/.."})
    p.push_back(fixture::bytesOf(s));
  p.push_back(fixture::kSplitMarker);
  p.push_back({0xFF, 0xFF, 0xFF, 0xFF});
  p.push_back({0x40, 0x42, 0x0F, 0x00});  // 1000000
  p.push_back({0x41, 0x42, 0x0F, 0x00});  // 1000001
  p.push_back(Bytes(48, 0));
  Bytes h = fixture::bytesOf(m.takePrefix + std::string(m.takeNumLen, '7'));
  h.resize(48, 'x');
  p.push_back(h);
  return p;
}

Bytes mutate(Bytes img, const fixture::Model& m, fixture::Random& rnd) {
  const std::vector<Bytes> plant = plantings(m);
  const int steps = 1 + static_cast<int>(rnd.below(6));
  for (int i = 0; i < steps && !img.empty(); i++) {
    switch (rnd.below(7)) {
      case 0:  // flip a few bytes anywhere
        for (size_t k = 0, n = 1 + rnd.below(16); k < n; k++) img[rnd.below(img.size())] ^= 1 + rnd.below(255);
        break;
      case 1:
      case 2: {  // plant something on or near a grid position
        const Bytes& b = plant[rnd.below(plant.size())];
        size_t grid = m.scanStart + 4096 * rnd.below(img.size() / 4096 + 1);
        static const long near[] = {0, 0, 0, 2, 8, 10, 43, 46, 54, 64, -23, -25, 220};
        long at = static_cast<long>(grid) + near[rnd.below(std::size(near))];
        if (at < 0) at = 0;
        if (static_cast<size_t>(at) + b.size() > img.size()) img.resize(static_cast<size_t>(at) + b.size());
        std::memcpy(img.data() + at, b.data(), b.size());
        break;
      }
      case 3:  // a song number that has no folder, or a new one
        if (img.size() > m.scanStart) img[m.scanStart - m.songBack + 4096 * rnd.below(img.size() / 4096)] =
            static_cast<uint8_t>(rnd.next());
        break;
      case 4:  // cut the image short
        img.resize(rnd.below(img.size() + 1));
        break;
      case 5: {  // repeat a piece of the image further on
        size_t from = rnd.below(img.size()), len = 1 + rnd.below(30000);
        if (from + len > img.size()) len = img.size() - from;
        Bytes piece(img.begin() + static_cast<std::ptrdiff_t>(from),
                    img.begin() + static_cast<std::ptrdiff_t>(from + len));
        size_t to = rnd.below(img.size());
        img.insert(img.begin() + static_cast<std::ptrdiff_t>(to), piece.begin(), piece.end());
        break;
      }
      default:  // the song list
        img[m.listStart + rnd.below(3 * m.recordSize)] = static_cast<uint8_t>(rnd.next());
        break;
    }
  }
  return img;
}

// The last line of the console output, progress lines set aside.
std::string lastLine(const std::string& out) {
  size_t end = out.size();
  if (end > 0 && out[end - 1] == '\n') end--;
  size_t start = out.find_last_of("\r\n", end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return out.substr(start, end - start);
}

}  // namespace

class MutatedBackup : public ::testing::TestWithParam<size_t> {};

TEST_P(MutatedBackup, EndsCleanlyAndWritesOnlySongFolders) {
  const std::vector<fixture::NamedImage> seeds = fixture::seedImages();
  const fixture::NamedImage& seed = seeds.at(GetParam());
  const fixture::Model& m = seed.image.m();
  fixture::Random rnd{static_cast<uint32_t>(0x5EED0000u + GetParam() * 7919u)};
  for (int variant = 0; variant < 12; variant++) {
    Bytes img = mutate(seed.image.bytes(), m, rnd);
    SCOPED_TRACE(seed.name + " variant " + std::to_string(variant));
    Sandbox box;
    box.write("b.iso", img);
    RunOptions o;
    o.timeoutSeconds = 60;
    Result r = box.run({"b.iso", "out"}, o);
    ASSERT_EQ(r.signal, 0) << r.out;
    const bool cutShort = saysCutShort(r.out);

    // The run says how it ended, and an error is the last thing it says;
    // the exit status agrees: a carve that went through is complete or cut
    // short by the image (nothing carved: no known signature), an image of
    // no data carves nothing, and an error here is always an output file
    // that could not be written.
    const std::string last = lastLine(r.out);
    if (last.compare(0, 6, "ERROR ") == 0)
      EXPECT_EQ(r.status, 3);
    else if (last + "\n" == noData() ||
             r.out.find("This is not a valid roland backup file\n") != std::string::npos)
      EXPECT_EQ(r.status, 1);
    else if (last + "\n" == tail() || isEndsTooSoon(last))
      EXPECT_TRUE(r.status == 2 || (r.status == 0 && !cutShort)) << r.status;
    else
      ADD_FAILURE() << last;
    size_t err = r.out.find("ERROR ");
    if (err != std::string::npos) {
      EXPECT_EQ(r.out.find('\n', err), r.out.size() - 1) << r.out.substr(err);
    }

    // Only the image and the output path in the working folder; below it
    // only song folders holding files.
    for (const std::string& name : songfolders::strangers(box.dir(), {"b.iso", "out"}))
      ADD_FAILURE() << "outside: " << name;
    for (const std::string& fault : songfolders::faultsBelow(box.path("out"))) ADD_FAILURE() << fault;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MutatedBackup, ::testing::Range<size_t>(0, fixture::seedImages().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                           return testName(fixture::seedImages().at(i.param).name);
                         });
