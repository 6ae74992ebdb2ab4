// SPDX-License-Identifier: GPL-3.0-or-later
// Output folders and working folders the user did not make: links, FIFOs
// and files planted where the program writes or keeps its own. Each run
// must end on its own, write nothing behind a link or outside the output
// path, and carve everything else whole.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Cli.h"
#include "SimDrive.h"

#ifndef DISCSIFT_SIMDRIVE_BIN
#error "DISCSIFT_SIMDRIVE_BIN must name the program built on the simulated drive"
#endif

using namespace cli;
using fixture::Bytes;
using fixture::Image;
namespace fs = std::filesystem;

namespace {

// A run that hangs is ended by the harness and shows as status -1.
RunOptions bounded(RunOptions o = {}) {
  o.timeoutSeconds = 30;
  return o;
}

// Canary files outside the output path, behind the links planted below.
const Tree kCanaries = {{"elsewhere/", ""},
                        {"elsewhere/SONG.VR6", "canary record"},
                        {"elsewhere/TAKE0001.VR6", "canary take"},
                        {"victim.txt", "canary"}};

void plantCanaries(const Sandbox& box) {
  for (const auto& [name, bytes] : kCanaries)
    if (name.back() == '/')
      box.mkdir(name.substr(0, name.size() - 1));
    else
      box.write(name, fixture::bytesOf(bytes));
}

Tree canaries(const Sandbox& box) {
  Tree t = box.tree("elsewhere");
  Tree all;
  all["elsewhere/"] = "";
  for (const auto& [name, bytes] : t) all["elsewhere/" + name] = bytes;
  all["victim.txt"] = box.read("victim.txt");
  return all;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A song folder that is a link or no folder: its files are skipped with a
// line each (record, event list, two takes; the name file goes with the
// record), the other songs are carved whole, and the run says it could not
// write.
TEST(UntrustedFolders, SongFolderThatIsALinkOrNoFolder) {
  const Image img = fixture::sampleImage(1);
  Sandbox clean;
  clean.write("b.iso", img);
  ASSERT_EQ(clean.run({"b.iso", "out"}).status, 0);
  Tree want = clean.tree("out");
  for (auto it = want.begin(); it != want.end();) it = it->first.rfind("SONG1/", 0) == 0 ? want.erase(it) : ++it;

  struct Plant {
    const char* what;
    void (*plant)(const Sandbox&);
  };
  const Plant plants[] = {
      {"a link to a folder outside the output path",
       [](const Sandbox& b) { fs::create_directory_symlink("../elsewhere", b.path("out/SONG1")); }},
      {"a file", [](const Sandbox& b) { b.write("out/SONG1", fixture::bytesOf("a file of mine")); }},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    Sandbox box;
    box.write("b.iso", img);
    plantCanaries(box);
    box.mkdir("out");
    p.plant(box);
    Result r = box.run({"b.iso", "out"}, bounded());
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find(songFolderRefused("out/SONG1", "SONG" + img.m().ext)), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "SONG1 is a link or not a folder: "), 4u) << r.out;
    EXPECT_EQ(canaries(box), kCanaries);
    if (fs::is_symlink(box.path("out/SONG1"))) {
      fs::remove(box.path("out/SONG1"));
    } else {
      EXPECT_EQ(box.read("out/SONG1"), "a file of mine");
    }
    EXPECT_EQ(box.tree("out", {"SONG1"}), want);
  }
}

// IMAGE.map that is a FIFO (nothing ever writes to it) or a link: refused at
// once, the image carved without it.
TEST(UntrustedFolders, ImageMapThatIsAFifoOrALink) {
  const Image img = fixture::sampleImage(1);
  Sandbox clean;
  clean.write("b.iso", img);
  ASSERT_EQ(clean.run({"b.iso", "out"}).status, 0);
  const Tree want = clean.tree("out");
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    Sandbox box;
    box.write("b.iso", img);
    plantCanaries(box);
    if (fifo) {
      ASSERT_EQ(mkfifo(box.path("b.iso.map").c_str(), 0600), 0);
    } else {
      box.write("elsewhere/map", fixture::bytesOf("0x0 +\n0x0 0x800 +\n"));
      fs::create_symlink("elsewhere/map", box.path("b.iso.map"));
    }
    Result r = box.run({"b.iso", "out"}, bounded());
    EXPECT_EQ(r.status, 2) << "-1: the run waited on the FIFO";
    EXPECT_NE(r.out.find(mapUnreadable("b.iso.map")), std::string::npos) << r.out;
    EXPECT_EQ(box.tree("out"), want);
  }
}

// Disc mode, in the working folder of a run: a sandbox with a simulated
// drive (its files in drive/).
struct Disc {
  Sandbox box;
  Result run(const std::string& directives) const {
    box.mkdir("drive");
    box.write("drive/drive.cfg", fixture::bytesOf(directives + "log drive/log\n"));
    RunOptions o = bounded();
    o.binary = DISCSIFT_SIMDRIVE_BIN;
    o.env.push_back({"DISCSIFT_SIMDRIVE", "drive/drive.cfg"});
    return box.run({"E", "out"}, o);
  }
};

Bytes backupDisc() { return fixture::sampleImage(1).padToSector().bytes(); }

// The names the rip keeps a damaged disc's image and map under hold what
// somebody planted: each planted name is named and left alone, the image
// goes under the disc's next name, and nothing is written through a link.
TEST(UntrustedFolders, PlantedKeptFilesOfADamagedDisc) {
  const Bytes disc = backupDisc();
  const unsigned n = static_cast<unsigned>(disc.size() / 2048);
  const std::string name = simdrive::keptImageName(simdrive::tocOf(n));
  const std::string next = simdrive::keptImageName(simdrive::tocOf(n), "-2");
  // A range that ends 2047 bytes before 2^64: a resume would round it out
  // to whole sectors past the end of the number.
  const std::string hugeMap = "0x0 +\n0x0 0xFFFFFFFFFFFFF801 +\n";
  const std::string nothingRead = "0x0 ?\n0x0 " + std::to_string(disc.size()) + " ?\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // written
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string line;                                        // what the run says of them
  };
  const Case cases[] = {
      {"the map's temporary name a link", {}, {{name + ".map.new", "victim.txt"}}, plantedLeftAlone(name + ".map.new")},
      {"the image a link, its map marking nothing read",
       {{name + ".map", nothingRead}},
       {{name, "victim.txt"}},
       plantedLeftAlone(name)},
      {"the map a link", {{name, "kept"}}, {{name + ".map", "victim.txt"}}, plantedLeftAlone(name + ".map")},
      {"a map range that ends near 2^64", {{name, "kept"}, {name + ".map", hugeMap}}, {}, keptMapUnreadable(name)},
      {"a map range past the lead-out",
       {{name, "kept"}, {name + ".map", "0x0 +\n0x0 " + std::to_string(disc.size() + 2048) + " +\n"}},
       {},
       keptMapUnreadable(name)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disc d;
    d.box.mkdir("drive");
    d.box.write("drive/disc.iso", disc);
    plantCanaries(d.box);
    for (const auto& [file, bytes] : c.files) d.box.write(file, fixture::bytesOf(bytes));
    for (const auto& [link, target] : c.links) fs::create_symlink(target, d.box.path(link));
    Result r = d.run("medium drive/disc.iso\nbad 40 1\n");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(keptLines(next)), std::string::npos) << r.out;
    EXPECT_EQ(canaries(d.box), kCanaries);
    for (const auto& [file, bytes] : c.files) EXPECT_EQ(d.box.read(file), bytes) << file;
    for (const auto& [link, target] : c.links) EXPECT_TRUE(fs::is_symlink(d.box.path(link))) << link;
    // The kept image is the disc, the bad sector zero-filled.
    Bytes zeroed = disc;
    std::fill(zeroed.begin() + 40 * 2048, zeroed.begin() + 41 * 2048, 0);
    EXPECT_EQ(d.box.read(next), str(zeroed));
  }
}

// cd.hex that is a link or no regular file is refused, never written
// through; a healthy disc is then not ripped.
TEST(UntrustedFolders, CdHexThatIsALinkOrAFolder) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "folder");
    Disc d;
    d.box.mkdir("drive");
    d.box.write("drive/disc.iso", backupDisc());
    plantCanaries(d.box);
    if (link)
      fs::create_symlink("victim.txt", d.box.path("cd.hex"));
    else
      d.box.mkdir("cd.hex");
    Result r = d.run("medium drive/disc.iso\n");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find(cannotCreateImage() + aborting()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(imageNotFound()), std::string::npos) << r.out;
    EXPECT_EQ(canaries(d.box), kCanaries);
    EXPECT_EQ(link ? fs::is_symlink(d.box.path("cd.hex")) : fs::is_directory(d.box.path("cd.hex")), true);
    EXPECT_FALSE(d.box.exists("out/SONG1"));
  }
}

}  // namespace

#endif
