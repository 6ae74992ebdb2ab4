// SPDX-License-Identifier: GPL-3.0-or-later
// Names the program chooses itself, below a root the user typed: nothing at
// or on the way to such a name is followed when it is a link, only regular
// files and folders are used, a FIFO never holds the run, and a refused
// file is never cut.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>

#include "OwnFiles.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh folder T holding the root out/ with a song folder SONG1, and a
// canary file outside the root.
struct Tree {
  fs::path t;
  std::string root;  // as the user typed it, with its separator
  Tree() {
    std::random_device rd;
    t = fs::temp_directory_path() / ("discsift-own-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(t / "out" / "SONG1");
    fs::create_directories(t / "elsewhere");
    writeAll(t / "victim.txt", "canary");
    writeAll(t / "elsewhere" / "TAKE0001.VR6", "canary behind a link");
    root = (t / "out").string() + "/";
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(t, ec);
  }
  std::string at(const std::string& chosen) const { return root + chosen; }
  void canariesUnchanged() const {
    EXPECT_EQ(readAll(t / "victim.txt"), "canary");
    EXPECT_EQ(readAll(t / "elsewhere" / "TAKE0001.VR6"), "canary behind a link");
  }
};

TEST(OwnFiles, OpensCreatesAndCutsItsOwnFiles) {
  Tree tr;
  const std::string take = tr.at("SONG1/TAKE0001.VR6");
  EXPECT_EQ(OwnKindOf(take.c_str(), tr.root.size()), OwnMissing);
  FILE* f = OwnOpen(take.c_str(), tr.root.size(), "ab");
  ASSERT_NE(f, nullptr);
  fputs("abc", f);
  fclose(f);
  f = OwnOpen(take.c_str(), tr.root.size(), "ab");
  ASSERT_NE(f, nullptr);
  fputs("def", f);
  fclose(f);
  EXPECT_EQ(readAll(tr.t / "out/SONG1/TAKE0001.VR6"), "abcdef");
  EXPECT_EQ(OwnKindOf(take.c_str(), tr.root.size()), OwnRegular);
  ImagePos size = 0;
  EXPECT_EQ(OwnSizeOf(take.c_str(), tr.root.size(), &size), 1);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(OwnCut(take.c_str(), tr.root.size(), 4), 0);
  EXPECT_EQ(readAll(tr.t / "out/SONG1/TAKE0001.VR6"), "abcd");
  f = OwnOpen(take.c_str(), tr.root.size(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(readAll(tr.t / "out/SONG1/TAKE0001.VR6"), "");

  const std::string song = tr.at("SONG2/");
  EXPECT_EQ(OwnMakeFolder(song.c_str(), tr.root.size()), 0);
  EXPECT_EQ(OwnKindOf(song.c_str(), tr.root.size()), OwnFolder);
  errno = 0;
  EXPECT_EQ(OwnMakeFolder(song.c_str(), tr.root.size()), -1);
  EXPECT_EQ(errno, EEXIST);

  // Renamed over an older file of its own, then removed.
  writeAll(tr.t / "out/map.new", "new");
  writeAll(tr.t / "out/map", "old");
  EXPECT_EQ(OwnRename(tr.at("map.new").c_str(), tr.at("map").c_str(), tr.root.size()), 0);
  EXPECT_EQ(readAll(tr.t / "out/map"), "new");
  EXPECT_EQ(OwnRemove(tr.at("map").c_str(), tr.root.size()), 0);
  EXPECT_FALSE(fs::exists(tr.t / "out/map"));
  EXPECT_EQ(OwnRemove(tr.at("map").c_str(), tr.root.size()), 0) << "nothing there is no fault";
  EXPECT_EQ(OwnSyncFolderOf(take.c_str(), tr.root.size()), 0);
}

// The working folder is the root when the user typed none, and a name that
// starts at the root folder is opened from there.
TEST(OwnFiles, EmptyRootIsTheWorkingFolderAndAnAbsoluteNameStartsAtTheRoot) {
  Tree tr;
  const fs::path old = fs::current_path();
  fs::current_path(tr.t / "out");
  FILE* f = OwnOpen("SONG1/TAKE0002.VR6", 0, "wb");
  fs::current_path(old);
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_TRUE(fs::is_regular_file(tr.t / "out/SONG1/TAKE0002.VR6"));
#ifndef _WIN32
  const std::string abs = fs::canonical(tr.t / "out/SONG1").string() + "/TAKE0003.VR6";
  f = OwnOpen(abs.c_str(), 0, "wb");
  ASSERT_NE(f, nullptr) << abs;
  fclose(f);
  EXPECT_TRUE(fs::is_regular_file(tr.t / "out/SONG1/TAKE0003.VR6"));
#endif
}

// What each function does with a chosen name that is not the program's to
// use: the kind reported, "wb" and "rb" refused with their reason, the
// remove refused, and every canary unchanged.
struct Refusal {
  const char* what;
  std::function<void(const Tree&)> plant;
  const char* chosen;  // below the root
  int kind;
  int wbErrno;  // 0: any reason
};

class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, NeverWrittenThroughNorCut) {
  const Refusal& c = GetParam();
  Tree tr;
  c.plant(tr);
  const std::string name = tr.at(c.chosen);
  const size_t rootLen = tr.root.size();
  EXPECT_EQ(OwnKindOf(name.c_str(), rootLen), c.kind);
  for (const char* mode : {"wb", "ab", "r+b", "rb"}) {
    errno = 0;
    FILE* f = OwnOpen(name.c_str(), rootLen, mode);
    EXPECT_EQ(f, nullptr) << mode;
    if (f != nullptr) fclose(f);
    if (c.wbErrno != 0 && std::string(mode) == "wb") {
      EXPECT_EQ(errno, c.wbErrno);
    }
  }
  EXPECT_EQ(OwnRemove(name.c_str(), rootLen), -1);
  EXPECT_EQ(OwnCut(name.c_str(), rootLen, 0), -1);
  ImagePos size = 7;
  EXPECT_EQ(OwnSizeOf(name.c_str(), rootLen, &size), 0);
  writeAll(tr.t / "out/mine", "mine");
  EXPECT_EQ(OwnRename(tr.at("mine").c_str(), name.c_str(), rootLen), -1);
  EXPECT_EQ(readAll(tr.t / "out/mine"), "mine");
  tr.canariesUnchanged();
}

const Refusal refusals[] = {
    {"folder_where_a_file_belongs", [](const Tree&) {}, "SONG1", OwnFolder, EISDIR},
    {"file_where_a_folder_belongs",
     [](const Tree& tr) { writeAll(tr.t / "out/SONG2", "a file"); },
     "SONG2/TAKE0001.VR6", OwnOther, ENOTDIR},
    {"dot_component", [](const Tree&) {}, "SONG1/./TAKE0001.VR6", OwnOther, EINVAL},
    {"dot_dot_component", [](const Tree&) {}, "SONG1/../../victim.txt", OwnOther, EINVAL},
    {"dot_dot_last", [](const Tree&) {}, "SONG1/..", OwnOther, EINVAL},
#ifndef _WIN32
    {"link_at_the_name",
     [](const Tree& tr) { fs::create_symlink(tr.t / "victim.txt", tr.t / "out/SONG1/TAKE0001.VR6"); },
     "SONG1/TAKE0001.VR6", OwnOther, ELOOP},
    {"dangling_link_at_the_name",
     [](const Tree& tr) { fs::create_symlink(tr.t / "planted", tr.t / "out/SONG1/TAKE0001.VR6"); },
     "SONG1/TAKE0001.VR6", OwnOther, ELOOP},
    {"link_as_a_folder_on_the_way",
     [](const Tree& tr) { fs::create_directory_symlink(tr.t / "elsewhere", tr.t / "out/SONG2"); },
     "SONG2/TAKE0001.VR6", OwnOther, 0},
    {"link_to_a_folder_at_the_name",
     [](const Tree& tr) { fs::create_directory_symlink(tr.t / "elsewhere", tr.t / "out/SONG2"); },
     "SONG2", OwnOther, ELOOP},
    {"fifo_at_the_name",
     [](const Tree& tr) { ASSERT_EQ(mkfifo((tr.t / "out/SONG1/TAKE0001.VR6").c_str(), 0600), 0); },
     "SONG1/TAKE0001.VR6", OwnOther, ENXIO},
#endif
};

INSTANTIATE_TEST_SUITE_P(Table, Refused, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.what); });

#ifndef _WIN32
// A chosen name that is a device (here the root is /dev, the name null).
TEST(OwnFiles, DeviceIsNeverOpened) {
  EXPECT_EQ(OwnKindOf("/dev/null", 5), OwnOther);
  errno = 0;
  EXPECT_EQ(OwnOpen("/dev/null", 5, "wb"), nullptr);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_EQ(OwnRemove("/dev/null", 5), -1);
}

// Opened on a FIFO with no other end, every mode returns at once. Should it
// block, the FIFO's other end is opened to set the test free.
TEST(OwnFiles, FifoReturnsAtOnce) {
  Tree tr;
  const fs::path fifo = tr.t / "out/IMAGE.map";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string name = tr.at("IMAGE.map");
  for (const char* mode : {"rb", "r+b", "wb", "ab"}) {
    auto opened = std::async(std::launch::async, [&] { return OwnOpen(name.c_str(), tr.root.size(), mode); });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << mode << " waits on the FIFO";
      int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      opened.wait();
      if (fd >= 0) close(fd);
    }
    FILE* f = opened.get();
    EXPECT_EQ(f, nullptr) << mode;
    if (f != nullptr) fclose(f);
  }
}

// The root the user typed may be a link: that is the user's choice.
TEST(OwnFiles, RootThatIsALinkIsFollowed) {
  Tree tr;
  fs::create_directory_symlink(tr.t / "out", tr.t / "link");
  const std::string root = (tr.t / "link").string() + "/";
  const std::string take = root + "SONG1/TAKE0001.VR6";
  EXPECT_EQ(OwnKindOf((root + "SONG1").c_str(), root.size()), OwnFolder);
  FILE* f = OwnOpen(take.c_str(), root.size(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("take", f);
  fclose(f);
  EXPECT_EQ(readAll(tr.t / "out/SONG1/TAKE0001.VR6"), "take");
  // Without its separator too.
  const std::string bare = (tr.t / "link").string();
  EXPECT_EQ(OwnMakeFolder((bare + "/SONG3").c_str(), bare.size()), 0);
  EXPECT_TRUE(fs::is_directory(tr.t / "out/SONG3"));
}

// A link planted where a song folder would be made is left as it is.
TEST(OwnFiles, MakeFolderOverALinkIsRefused) {
  Tree tr;
  fs::create_directory_symlink(tr.t / "elsewhere", tr.t / "out/SONG2");
  errno = 0;
  EXPECT_EQ(OwnMakeFolder(tr.at("SONG2").c_str(), tr.root.size()), -1);
  EXPECT_NE(errno, EEXIST) << "a link is no folder of ours";
  EXPECT_EQ(OwnMakeFolder(tr.at("SONG2/SUB").c_str(), tr.root.size()), -1);
  EXPECT_FALSE(fs::exists(tr.t / "elsewhere/SUB"));
  EXPECT_TRUE(fs::is_symlink(tr.t / "out/SONG2"));
  tr.canariesUnchanged();
}
#endif

#ifdef _WIN32
// The folders on the way are held only while a call uses them: afterwards
// the song folder can be renamed. One that another program holds open for
// renaming or deleting (sharing no delete access with us) is still used,
// by its attributes.
TEST(OwnFiles, FoldersOnTheWayAreHeldOnlyWhileACallUsesThem) {
  Tree tr;
  const std::string take = tr.at("SONG1/TAKE0001.VR6");
  HANDLE other = CreateFileW((tr.t / "out" / "SONG1").wstring().c_str(), DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OwnKindOf(take.c_str(), tr.root.size()), OwnMissing);
  FILE* f = OwnOpen(take.c_str(), tr.root.size(), "ab");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) fclose(f);
  CloseHandle(other);
  ImagePos size = 1;
  EXPECT_EQ(OwnSizeOf(take.c_str(), tr.root.size(), &size), 1);
  EXPECT_EQ(size, 0u);
  std::error_code ec;
  fs::rename(tr.t / "out" / "SONG1", tr.t / "out" / "SONG9", ec);
  EXPECT_FALSE(ec) << "a folder is still held: " << ec.message();
  EXPECT_TRUE(fs::exists(tr.t / "out" / "SONG9" / "TAKE0001.VR6"));
}
#endif

}  // namespace
