// SPDX-License-Identifier: GPL-3.0-or-later
// Writes Roland VS backup images made by the fixture builder.
//   mkimage sample OUT [MODEL]                 the small sample backup
//   mkimage realistic OUT MODEL BYTES [SEED]   a large backup with many takes
//   mkimage disc OUT MODEL BIGTAKE [SEED]      a backup CD: five songs with
//                                              event lists and takes, one
//                                              take BIGTAKE bytes long; prints
//                                              where each carved file lies
//   mkimage seeds DIR                          the fuzzer's seed corpus
//   mkimage raw ISO OUT [SIZE] [mode2]         ISO as raw sectors of SIZE
//                                              bytes (2352, 2448), Mode 1 or
//                                              Mode 2 Form 1
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CdImages.h"
#include "Fixture.h"

// A backup CD as a recorder burns it: songs with event lists, a few takes
// each (one long recording among them, one song never recorded on), on the
// recorder's grid, padded to whole 2048-byte sectors. Prints one line per
// take and event list, "FILE HEADER START END MARKEND": the file as the
// carve names it below its output folder, its header's position, the image
// bytes [START, END) it holds, and the end of its end mark (END for an
// event list, which ends by its length). Byte offsets in decimal.
static fixture::Image discImage(int code, size_t bigTake, uint32_t seed) {
  fixture::Image img(code);
  const char* names[] = {"OPENER", "BALLAD", "LIVE AT HOME", "DEMO 2", "SKETCH"};
  const int takes[] = {3, 2, 1, 4, 0};
  for (int s = 0; s < 5; s++) img.song(static_cast<uint8_t>(s + 1), names[s]);
  size_t at = img.grid(0);  // where the next list or take goes
  int takeNo = 1;
  for (int s = 0; s < 5; s++) {
    size_t end = 0;
    uint8_t song = static_cast<uint8_t>(s + 1);
    const std::string folder = "SONG" + std::to_string(s + 1) + "/";
    size_t n = img.eventList(at, song, fixture::audio(1500 + 900 * s, seed++), {}, &end).size();
    std::printf("%s%s%s %zu %zu %zu %zu\n", folder.c_str(), img.m().eventListName.c_str(), img.m().ext.c_str(), at,
                end - n, end, end);
    at = img.gridAtOrAfter(end);
    for (int t = 0; t < takes[s]; t++) {
      size_t len = (s == 1 && t == 1) ? bigTake : 40000 + 370000 * static_cast<size_t>(t + s);
      const std::string tn = img.takeNumber(takeNo++);
      const size_t H = at, start = H + img.m().dataOffset;
      end = img.take(H, song, tn, fixture::audio(len, seed++));
      std::printf("%s%s%s%s %zu %zu %zu %zu\n", folder.c_str(), img.m().takePrefix.c_str(), tn.c_str(),
                  img.m().ext.c_str(), H, start, start + len, end);
      at = img.gridAtOrAfter(end);
    }
  }
  img.padToSector();
  return img;
}

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "sample" && (argc == 3 || argc == 4)) {
    int code = argc == 4 ? std::atoi(argv[3]) : 1;
    fixture::sampleImage(code).write(argv[2]);
    return 0;
  }
  if (what == "realistic" && (argc == 5 || argc == 6)) {
    uint32_t seed = argc == 6 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)) : 1;
    size_t takes = fixture::writeRealisticImage(argv[2], std::atoi(argv[3]),
                                                std::strtoull(argv[4], nullptr, 0), seed);
    std::printf("%s: %zu takes\n", argv[2], takes);
    return 0;
  }
  if (what == "disc" && (argc == 5 || argc == 6)) {
    uint32_t seed = argc == 6 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)) : 1;
    discImage(std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 0), seed).write(argv[2]);
    return 0;
  }
  if (what == "seeds" && argc == 3) {
    std::filesystem::create_directories(argv[2]);
    for (const fixture::NamedImage& s : fixture::seedImages())
      s.image.write(std::string(argv[2]) + "/" + s.name + ".iso");
    return 0;
  }
  if (what == "raw" && argc >= 4 && argc <= 6) {
    const size_t size = argc >= 5 ? std::strtoull(argv[4], nullptr, 0) : 2352;
    const bool mode2 = argc == 6 && std::string(argv[5]) == "mode2";
    fixture::writeFile(argv[3], fixture::rawSectors(fixture::readFile(argv[2]),
                                                    mode2 ? fixture::CdMode::Mode2Form1 : fixture::CdMode::Mode1, size));
    return 0;
  }
  std::fprintf(stderr,
               "usage: mkimage sample OUT [MODEL]\n"
               "       mkimage realistic OUT MODEL BYTES [SEED]\n"
               "       mkimage disc OUT MODEL BIGTAKE [SEED]\n"
               "       mkimage seeds DIR\n"
               "       mkimage raw ISO OUT [SIZE] [mode2]\n");
  return 2;
}
