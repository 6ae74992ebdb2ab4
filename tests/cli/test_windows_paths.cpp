// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the command line as users type it, typed paths Windows cannot
// hold, and songs named like Windows devices. Windows' own rules, which Wine
// forgives, are held in tests/unit/test_windows_rules.cpp.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "Cli.h"

using namespace cli;
using fixture::Image;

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

#endif
