// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: the banner, the missing argument, the options, the
// output path and its folders, the mode chosen by the first argument.
#include <gtest/gtest.h>

#include "Cli.h"

using namespace cli;

TEST(CommandLine, NoArgumentsPrintsUsage) {
  Sandbox box;
  Result r = box.run({});
  EXPECT_EQ(r.out, banner() + usageLines());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(box.tree().empty());
}

struct OutPathCase {
  std::string arg;
  std::vector<std::string> have;   // folders there before the run
  std::vector<std::string> lines;  // the levels' lines, in order
  bool fails = false;              // a level could not be made
};

void PrintTo(const OutPathCase& c, std::ostream* os) {
  *os << '"' << c.arg << '"' << (c.have.empty() ? "" : " beside existing folders");
}

class OutputPath : public ::testing::TestWithParam<OutPathCase> {};

// The levels from the fourth character on are attempted, each with its
// line; a shorter one is made when missing and passed over in silence when
// there. The image is missing, so the folders the run made stay empty and
// are removed again; those it found stay.
TEST_P(OutputPath, CreatesEachLevelItMayMake) {
  const OutPathCase& c = GetParam();
  Sandbox box;
  for (const std::string& d : c.have) box.mkdir(d);
  Tree before = box.tree();
  Result r = box.run({"missing.iso", c.arg});
  std::string expected = banner();
  for (const std::string& l : c.lines) expected += l;
  expected += imageNotFound();
  EXPECT_EQ(r.out, expected);
  // A level that could not be made is an output folder not written; else
  // only the image is missing.
  EXPECT_EQ(r.status, c.fails ? 3 : 1);
  EXPECT_EQ(box.tree(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputPath,
    ::testing::Values(
        OutPathCase{"out", {}, {dirMade("out/")}},
        OutPathCase{"out", {"out"}, {dirExists("out/")}},
#ifdef _WIN32
        // Backslashes separate levels, as slashes do.
        OutPathCase{"new\\deep\\er", {}, {dirMade("new\\"), dirMade("new\\deep\\"), dirMade("new\\deep\\er/")}},
        OutPathCase{"out\\", {}, {dirMade("out\\")}},
        OutPathCase{"VS\\Songs", {}, {dirMade("VS\\"), dirMade("VS\\Songs/")}},
        OutPathCase{".\\ab", {}, {dirMade(".\\ab/")}},
#else
        // On this system a backslash is an ordinary character of a name;
        // C: before it is still no level of its own.
        OutPathCase{"C:\\VS\\Songs", {}, {dirMade("C:\\VS\\"), dirMade("C:\\VS\\Songs/")}},
#endif
        // A drive prefix is never made: the level after it cannot be.
        OutPathCase{"D:/backup/", {}, {dirExists("D:/backup/")}, true},
        OutPathCase{"ab/cd", {}, {dirMade("ab/"), dirMade("ab/cd/")}},
        OutPathCase{"ab/cd", {"ab"}, {dirMade("ab/cd/")}},
        OutPathCase{"ab", {}, {dirMade("ab/")}},
        OutPathCase{"ab", {"ab"}, {}},
        OutPathCase{"a", {}, {dirMade("a/")}},
        OutPathCase{"./ab", {}, {dirMade("./ab/")}},
        OutPathCase{"./ab", {"ab"}, {dirExists("./ab/")}},
        OutPathCase{"a//b", {}, {dirMade("a/"), dirMade("a//b/")}},
        OutPathCase{"a/b/c/d/e", {}, {dirMade("a/"), dirMade("a/b/"), dirMade("a/b/c/"), dirMade("a/b/c/d/"), dirMade("a/b/c/d/e/")}},
        OutPathCase{"a/b/c/d/e", {"a", "a/b"}, {dirExists("a/b/"), dirMade("a/b/c/"), dirMade("a/b/c/d/"), dirMade("a/b/c/d/e/")}},
        OutPathCase{"deep/er/est", {}, {dirMade("deep/"), dirMade("deep/er/"), dirMade("deep/er/est/")}}));

#ifdef _WIN32
// A full Windows path, drive and backslashes (C:\VS\Songs and the like):
// the drive prefix is never a level, every folder of the sandbox's own path
// exists already, and the song folders go below the new ones.
TEST(CommandLine, DrivePathWithBackslashes) {
  Sandbox box, plain;
  std::string root = box.dir();
  for (char& c : root)
    if (c == '/') c = '\\';
  ASSERT_EQ(root.substr(1, 2), ":\\");
  const std::string arg = root + "\\VS\\Songs";
  std::string expected = banner();
  for (size_t j = 3; j < root.size(); j++)
    if (root[j] == '\\') expected += dirExists(root.substr(0, j + 1));
  expected += dirExists(root + "\\") + dirMade(root + "\\VS\\") + dirMade(root + "\\VS\\Songs/");

  box.write("b.iso", fixture::sampleImage(1));
  plain.write("b.iso", fixture::sampleImage(1));
  Result r = box.run({"b.iso", arg});
  Result p = plain.run({"b.iso", "out"});
  std::string plainHead = banner() + dirMade("out/");
  ASSERT_EQ(r.out.substr(0, expected.size()), expected);
  // The rest is the plain run's, with the path as given.
  std::string rest = p.out.substr(plainHead.size());
  for (size_t at = 0; (at = rest.find("out/", at)) != std::string::npos; at += arg.size() + 1)
    rest.replace(at, 4, arg + "/");
  EXPECT_EQ(r.out.substr(expected.size()), rest);
  EXPECT_EQ(box.tree("VS/Songs"), plain.tree("out"));
  EXPECT_FALSE(plain.tree("out").empty());
}
#endif

TEST(CommandLine, ExistingLevelsAreReportedAndTheRestStillCreated) {
  Sandbox box;
  box.mkdir("have");
  box.write("b.iso", fixture::sampleImage(1));
  Result r = box.run({"b.iso", "have/new"});
  EXPECT_EQ(r.out.substr(0, banner().size() + dirExists("have/").size() + dirMade("have/new/").size()),
            banner() + dirExists("have/") + dirMade("have/new/"));
  // A folder that exists already is no failure and gets no line.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("cannot"), std::string::npos) << r.err;
  EXPECT_TRUE(box.exists("have/new/SONG1/SONG.VR6"));
}

// A short output folder (ab) is made and carved into, and its console is a
// plain carve's; ./ab prints what it always did.
TEST(CommandLine, ShortOutputFoldersAreCarvedInto) {
  Sandbox plain;
  plain.write("b.iso", fixture::sampleImage(1));
  Result p = plain.run({"b.iso", "out"});
  ASSERT_EQ(p.status, 0);
  for (const std::string out : {"ab", "./ab", "ab/cd"}) {
    Sandbox box;
    box.write("b.iso", fixture::sampleImage(1));
    if (out != "ab") box.mkdir("ab");
    Result r = box.run({"b.iso", out});
    std::string want = p.out;
    for (size_t at = 0; (at = want.find("out/", at)) != std::string::npos; at += out.size() + 1)
      want.replace(at, 4, out + "/");
    if (out != "ab") want.replace(want.find(dirMade(out + "/")), dirMade(out + "/").size(),
                                  out == "./ab" ? dirExists("./ab/") : dirMade("ab/cd/"));
    EXPECT_EQ(r.out, want) << out;
    EXPECT_EQ(r.status, 0) << out;
    EXPECT_EQ(box.tree(out), plain.tree("out")) << out;
  }
}

// What a slip of the hand on the command line gives: nothing is written
// and no file is touched (a cd.hex of the user's stays), the status says so.
struct SlipCase {
  std::string what;
  std::vector<std::string> args;
  int status;
  std::string out;  // after the banner, or the whole output when it has none
  std::string err;  // the first line of standard error
};

void PrintTo(const SlipCase& c, std::ostream* os) { *os << c.what; }

class Slip : public ::testing::TestWithParam<SlipCase> {};

TEST_P(Slip, WritesNothing) {
  const SlipCase& c = GetParam();
  Sandbox box;
  box.write("cd.hex", fixture::bytesOf("a file of the user's"));
  box.write("b.iso", fixture::sampleImage(1));
  Tree before = box.tree();
  Result r = box.run(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
  if (c.err.rfind("discsift: unknown", 0) == 0) {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  EXPECT_EQ(box.tree(), before);
}

const std::string kNothingCarved = "discsift: exit status 1: nothing carved: no image, not a backup, or no usable drive\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Slip,
    ::testing::Values(
        SlipCase{"h", {"-h"}, 0, "Usage: discsift [OPTION]... IMAGE [OUTPUT]\n", ""},
        SlipCase{"question mark", {"-?"}, 0, "Usage: discsift [OPTION]... IMAGE [OUTPUT]\n", ""},
        SlipCase{"help after the arguments", {"b.iso", "out", "--help"}, 0, "Usage: discsift [OPTION]... IMAGE [OUTPUT]\n", ""},
        SlipCase{"V", {"-V"}, 0, std::string("discsift ") + DISCSIFT_VERSION + "\n", ""},
        SlipCase{"unknown short option", {"-x"}, 1, "", unknownOption("-x")},
        SlipCase{"unknown long option", {"--verbose", "b.iso", "out"}, 1, "", unknownOption("--verbose")},
        SlipCase{"unknown option after the arguments", {"b.iso", "out", "-v"}, 1, "", unknownOption("-v")},
        SlipCase{"an option after -- is an image name", {"--", "-h"}, 1, "", "discsift: cannot open -h: "},
        SlipCase{"only --", {"--"}, 1, "", kNothingCarved},
        SlipCase{"three positional arguments", {"My", "Backup.iso", "songs"}, 1, "", kNothingCarved},
        SlipCase{"an unquoted output path", {"b.iso", "My", "Songs"}, 1, "", kNothingCarved},
        SlipCase{"empty output path", {"b.iso", ""}, 1, "", kNothingCarved},
        // A user's cd.hex stays: only a rip about to write its image replaces it.
        SlipCase{"a drive that does not exist", {"Z", "out"}, 1, "", ""}),
    [](const ::testing::TestParamInfo<SlipCase>& i) { return testName(i.param.what); });

// The first lines, byte for byte, of those that print the banner.
TEST(CommandLine, RefusedCommandLinesSayWhy) {
  Sandbox box;
  EXPECT_EQ(box.run({"My", "Backup.iso", "songs"}).out, banner() + tooManyArguments());
  EXPECT_EQ(box.run({"b.iso", "", "--"}).out, banner() + emptyOutPath());
  EXPECT_EQ(box.run({"--", "-h"}).out, banner() + imageNotFound());
  EXPECT_EQ(box.run({"--"}).out, banner() + usageLines());
  Result r = box.run({"-x", "b.iso"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, unknownOption("-x"));
}

#ifdef _WIN32
// Windows users ask a program for help with /?.
TEST(CommandLine, SlashQuestionMarkIsHelp) {
  Sandbox box;
  box.write("cd.hex", fixture::bytesOf("a file of the user's"));
  Tree before = box.tree();
  Result r = box.run({"/?"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 43), "Usage: discsift [OPTION]... IMAGE [OUTPUT]\n");
  EXPECT_EQ(box.tree(), before);
}
#endif

TEST(CommandLine, ThreeCharactersNameAnImageFile) {
  Sandbox box;
#ifdef _WIN32
  Result r = box.run({"D:x"});  // D:\ names the drive there
#else
  Result r = box.run({"D:\\"});
#endif
  EXPECT_EQ(r.out, banner() + imageNotFound());
  EXPECT_EQ(r.status, 1);
}

TEST(CommandLine, OutputPathLongerThanTheBufferIsRefusedBeforeAnythingIsCreated) {
  Sandbox box;
  box.write("backup.iso", fixture::sampleImage(1));
  std::string longPath = "o/" + std::string(997, 'x');  // 999 characters, then "/" makes 1000
  Result r = box.run({"backup.iso", longPath});
  EXPECT_EQ(r.out, banner() + outPathTooLong());
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(box.exists("o"));
}
