// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the command line as users type it, typed paths Windows cannot
// hold, and songs named like Windows devices. Windows' own rules, which Wine
// forgives, are held in tests/unit/test_windows_rules.cpp.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "Cli.h"

using namespace cli;
using fixture::Image;

namespace {

// What the sample image carves into a plain output path, as on any system.
Tree plainCarve() {
  Sandbox plain;
  plain.write("b.iso", fixture::sampleImage(1));
  plain.run({"b.iso", "out"});
  return plain.tree("out");
}

}  // namespace

// "copy as path" quotes a folder with its backslash: the C runtime would read
// \" as a quote and swallow what follows; here it is the folder.
TEST(WindowsCommandLine, QuotedPathEndingInBackslash) {
  Sandbox box, plain;
  box.write("b.iso", fixture::sampleImage(1));
  plain.write("b.iso", fixture::sampleImage(1));
  RunOptions o;
  o.rawArguments = "b.iso \"VS Songs\\\"";
  Result r = box.run({}, o);
  Result p = plain.run({"b.iso", "out"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, banner().size() + dirMade("VS Songs\\").size()), banner() + dirMade("VS Songs\\"));
  EXPECT_EQ(box.tree("VS Songs"), plain.tree("out"));
}

// Nothing is made for a command line or a typed path that cannot be meant.
TEST(WindowsCommandLine, RefusedBeforeAnythingIsMade) {
  struct Case {
    std::vector<std::string> args;
    std::string raw, out;
    int status;
  } const cases[] = {
      {{}, "b.iso \"VS Songs", quoteNeverClosed(2), 1},
      {{"b.iso", "out\\CON\\x"}, "", deviceInPath("out\\CON\\x", "CON"), 3},
      {{"b.iso", "out/nul.txt"}, "", deviceInPath("out/nul.txt", "nul.txt"), 3},
      {{"b.iso", "out/Songs."}, "", dotOrSpaceInPath("out/Songs.", "Songs."), 3},
      {{"AUX.iso", "out"}, "", deviceInPath("AUX.iso", "AUX.iso"), 1},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.write("b.iso", fixture::sampleImage(1));
    RunOptions o;
    o.rawArguments = c.raw;
    Result r = box.run(c.args, o);
    EXPECT_EQ(r.out, banner() + c.out) << c.raw << c.out;
    EXPECT_EQ(r.status, c.status) << c.out;
    EXPECT_EQ(box.tree("", {"b.iso"}), Tree{}) << c.out;
  }
}

// A song named like a device gets "_" before its name file's name; the text
// inside keeps the name, and the carve goes on.
TEST(WindowsNames, SongsNamedLikeDevices) {
  Image img(1);
  img.song(1, "CON").song(2, "prn").song(3, "AUX").song(4, "COM1").song(5, "CONCERT").padTo(8192);
  Sandbox box;
  box.write("b.iso", img);
  Result r = box.run({"b.iso", "out"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail().size()), tail());
  const Tree tree = box.tree("out");
  const std::pair<int, std::string> files[] = {
      {1, "_CON"}, {2, "_prn"}, {3, "_AUX"}, {4, "_COM1"}, {5, "CONCERT"}};
  for (const auto& [song, file] : files) {
    const std::string name = "SONG" + std::to_string(song) + "/" + file + ".txt";
    ASSERT_EQ(tree.count(name), 1u) << name;
    const std::string text = file[0] == '_' ? file.substr(1) : file;
    EXPECT_EQ(tree.at(name), "This directory has files for a song named " + text) << name;
    EXPECT_NE(r.out.find("Writing NAME file out//SONG" + std::to_string(song) + "/" + file + ".txt\n"),
              std::string::npos)
        << name;
  }
}

// Past Windows' limit the program puts "\\?\" before a path itself (the
// test build refuses a long path without it, as Windows does), and it takes
// a path typed with it, whose root it never tries to make.
TEST(WindowsLongPaths, CarvedAsIntoAPlainPath) {
  const Tree want = plainCarve();
  std::string deep = "long";
  for (char c : {'a', 'b', 'c'}) deep += "\\" + std::string(100, c);
  struct Case {
    const char* what;
    bool typedLong;  // image and output path typed as "\\?\C:\..."
    std::string out;  // below the sandbox
  } const cases[] = {
      {"over 300 characters", false, deep},
      {"typed in the long form", true, "typed"},
      {"typed in the long form, over 300 characters", true, deep},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.write("b.iso", fixture::sampleImage(1));
    const std::string full = os::walkable(box.dir()).u8string();
    ASSERT_EQ(full.rfind("\\\\?\\", 0), 0u) << full;
    const std::string image = c.typedLong ? full + "\\b.iso" : "b.iso";
    const std::string out = c.typedLong ? full + "\\" + c.out : c.out;
    if (c.out == deep) {
      ASSERT_GT(out.size(), 300u);
    }
    // The levels past the root ("\\?\C:\"): those there already, then the new ones.
    const std::string prepared = out + "/";
    std::string levels;
    for (size_t j = c.typedLong ? 7 : 3; j < prepared.size(); j++) {
      if (prepared[j] != '/' && prepared[j] != '\\') continue;
      const std::string level = prepared.substr(0, j + 1);
      levels += os::exists(c.typedLong ? level : box.path(level)) ? dirExists(level) : dirMade(level);
    }
    Result r = box.run({image, out});
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, banner().size() + levels.size()), banner() + levels) << c.what;
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail().size())), tail()) << c.what;
    EXPECT_EQ(box.tree(c.out), want) << c.what;
  }
}

// Under Wine with its ANSI code page pinned by LANG (tests/CMakeLists.txt
// starts this once per row, DISCSIFT_CODE_PAGE_RUN set): image and output
// paths that code page cannot spell name the files meant, each printed as
// typed, and the carve is the plain one. In code page 932, ソ and 表 end
// in 0x5C, the byte of a backslash.
TEST(WineCodePage, PathsOutsideTheCodePage) {
  struct Row {
    const char* lang;
    UINT acp;
    const char* image;  // in a folder of its own
    const char* out;
  };
  static const Row rows[] = {
      {"de_DE.UTF-8", 1252, "Образ/диск 音楽.iso", "音楽/Песни"},
      {"ru_RU.UTF-8", 1251, "Übungsraum/Bänder.iso", "Überspielt/Lieder"},
      {"ja_JP.UTF-8", 932, "ソング/表.iso", "表/ソング"},
  };
  if (std::getenv("DISCSIFT_CODE_PAGE_RUN") == nullptr) GTEST_SKIP() << "runs with its code page pinned only";
  const char* lang = std::getenv("LANG");
  const Row* row = nullptr;
  for (const Row& r : rows)
    if (lang != nullptr && std::string(lang) == r.lang) row = &r;
  ASSERT_NE(row, nullptr) << "no row for LANG=" << (lang ? lang : "");
  ASSERT_EQ(GetACP(), row->acp) << "Wine did not take the code page from LANG=" << lang
                                << " (its locale missing from LOCPATH?)";

  Sandbox box;
  const Image img = fixture::sampleImage(1);
  const std::string image = row->image;
  box.mkdir(image.substr(0, image.find('/')));
  box.write(image, img);
  Result r = box.run({image, row->out});
  const std::string prepared = std::string(row->out) + "/";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string opening = banner() + levelLines(box, prepared) + head(image, img.size());
  EXPECT_EQ(r.out.substr(0, opening.size()), opening);
  EXPECT_EQ(box.tree(row->out), plainCarve());
}

// A failure is told in Windows' own words (in the system's language), not
// the C runtime's: an image that is not there is ERROR_FILE_NOT_FOUND.
TEST(WindowsReasons, InTheSystemsWords) {
  wchar_t wide[512];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 ERROR_FILE_NOT_FOUND, 0, wide, 512, nullptr);
  ASSERT_GT(n, 0u);
  std::string words(4 * n, '\0');
  words.resize(WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), &words[0],
                                   static_cast<int>(words.size()), nullptr, nullptr));
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
  Sandbox box;
  const Result r = box.run({"missing.iso", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("discsift: cannot open missing.iso: " + words + "\n"), std::string::npos) << r.err;
}

#endif
