// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's two rules: which arguments are options, and which
// levels of the output path are made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OutLevels.h"
#include "Options.h"

namespace {

// One row of the output-level table: a path ending in a separator, the index of the separator that
// closes the level being judged, and the rule expected for it. For example, "a/b/" at 1 judges the
// level "a".
struct LevelCase {
  std::string path;  // as prepared, ending in a separator
  unsigned at;       // the separator that ends the level
  int rule;
  // Stays -1 when the rule is the same whether or not Windows' roots count; otherwise it holds the
  // rule expected when they do.
  int winRule = -1;  // with Windows' roots, when not rule
};

// Lets gtest name a failing row by its path and index rather than dumping the struct's bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << '"' << c.path << "\" at " << c.at; }

class OutLevel : public ::testing::TestWithParam<LevelCase> {};

// Each row is checked twice, with 0 and then 1 as the last argument. For "\\\\server\\share\\" at
// 8 the first call expects LevelAttempt and the second LevelNever, because winRule is set.
TEST_P(OutLevel, Rule) {
  const LevelCase& c = GetParam();
  EXPECT_EQ(OutLevelRule(c.path.c_str(), c.at, 0), c.rule);
  EXPECT_EQ(OutLevelRule(c.path.c_str(), c.at, 1), c.winRule < 0 ? c.rule : c.winRule) << "Windows' roots";
}

// The rule depends on the position as well as the path. For example, "/a/" at 0 is LevelNever but
// at 2 is LevelEnsure, and "C:\\" at 2 is LevelNever while "1:/" at 2 is LevelEnsure.
INSTANTIATE_TEST_SUITE_P(
    Table, OutLevel,
    ::testing::Values(LevelCase{"ab/", 2, LevelEnsure}, LevelCase{"a/", 1, LevelEnsure},
                      LevelCase{"a/b/", 1, LevelEnsure}, LevelCase{"a\\b/", 1, LevelEnsure},
                      LevelCase{"out/", 3, LevelAttempt}, LevelCase{"./ab/", 4, LevelAttempt},
                      // From the fourth character on every level is attempted, whatever it names,
                      // but for a root of Windows there.
                      LevelCase{"../x/../", 7, LevelAttempt},
                      LevelCase{"\\\\server\\share\\", 8, LevelAttempt, LevelNever},
                      LevelCase{"\\\\server\\share\\", 14, LevelAttempt, LevelNever},
                      LevelCase{"\\\\server\\share\\x\\", 16, LevelAttempt},
                      LevelCase{"//server/share/", 14, LevelAttempt, LevelNever},
                      LevelCase{"\\\\?\\C:\\", 3, LevelAttempt, LevelNever},
                      LevelCase{"\\\\?\\C:\\", 6, LevelAttempt, LevelNever},
                      LevelCase{"\\\\?\\C:/", 6, LevelAttempt, LevelNever},
                      LevelCase{"\\\\?\\C:\\x\\", 8, LevelAttempt},
                      LevelCase{"\\\\?\\UNC\\server\\share\\", 7, LevelAttempt, LevelNever},
                      LevelCase{"\\\\?\\UNC\\server\\share\\", 20, LevelAttempt, LevelNever},
                      LevelCase{"\\\\?\\UNC\\server\\share\\x\\", 22, LevelAttempt},
                      LevelCase{"C:\\x\\", 4, LevelAttempt},
                      LevelCase{"/", 0, LevelNever}, LevelCase{"\\", 0, LevelNever},
                      LevelCase{"//", 1, LevelNever}, LevelCase{"\\\\server\\", 1, LevelNever},
                      LevelCase{"///", 2, LevelNever}, LevelCase{"/a/", 0, LevelNever},
                      LevelCase{"/a/", 2, LevelEnsure}, LevelCase{"./", 1, LevelNever},
                      LevelCase{".\\ab", 1, LevelNever}, LevelCase{"../", 2, LevelNever},
                      LevelCase{"a//", 2, LevelNever}, LevelCase{"C:\\", 2, LevelNever},
                      LevelCase{"c:/", 2, LevelNever}, LevelCase{"C:/x/", 2, LevelNever},
                      LevelCase{"1:/", 2, LevelEnsure}, LevelCase{".a/", 2, LevelEnsure},
                      LevelCase{"a./", 2, LevelEnsure}));

// Only the first two positionals are compared one by one, while count covers all of them. help and
// version are the expected values of Set[OptHelp] and Set[OptVersion], and an empty unknown means
// no unknown option is expected.
struct Args {
  std::vector<std::string> args;
  std::vector<std::string> positional;  // the first two
  int count;
  int help, version;
  std::string unknown;
};

// Puts the program name at argv[0], as a real command line would. The argv entries point into the
// strings of args, so args must stay alive while they are used.
CmdLine Parse(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("discsift")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  CmdLine c;
  ParseCmdLine(static_cast<int>(argv.size()), argv.data(), &c);
  return c;
}

TEST(CmdLine, OptionsAndPositionalArguments) {
  const std::vector<Args> table = {
      {{"b.iso", "out"}, {"b.iso", "out"}, 2, 0, 0, ""},
      {{"-h", "b.iso"}, {"b.iso"}, 1, 1, 0, ""},
      {{"b.iso", "-?"}, {"b.iso"}, 1, 1, 0, ""},
      {{"b.iso", "out", "--version"}, {"b.iso", "out"}, 2, 0, 1, ""},
      {{"-V"}, {}, 0, 0, 1, ""},
      {{"./-h", "-"}, {"./-h"}, 1, 0, 0, "-"},
      {{"--", "-h", "--", "x"}, {"-h", "--"}, 3, 0, 0, ""},
      {{"a", "b", "c", "d"}, {"a", "b"}, 4, 0, 0, ""},
      {{"--verbose", "-x", "b.iso"}, {"b.iso"}, 1, 0, 0, "--verbose"},
      {{"-H", "--Help", "-help"}, {}, 0, 0, 0, "-H"},
      {{"", "--"}, {""}, 1, 0, 0, ""},
  };
  // Some rows show the rules at work. After "--", everything is positional, so {"--", "-h", "--",
  // "x"} gives a count of 3. "./-h" is a positional argument while a lone "-" is reported as
  // unknown. With several unknown options, "-H" (the first) is the one expected.
  for (const Args& t : table) {
    CmdLine c = Parse(t.args);
    std::string what = ::testing::PrintToString(t.args);
    EXPECT_EQ(c.PositionalCount, t.count) << what;
    for (size_t i = 0; i < t.positional.size(); i++) EXPECT_STREQ(c.Positional[i], t.positional[i].c_str()) << what;
    EXPECT_EQ(c.Set[OptHelp], t.help) << what;
    EXPECT_EQ(c.Set[OptVersion], t.version) << what;
    // A null Unknown is compared as "", so rows that expect no unknown option match it.
    EXPECT_STREQ(c.Unknown == nullptr ? "" : c.Unknown, t.unknown.c_str()) << what;
  }
}

// Only arguments that start with a dash or contain a backslash are refused here: "E", "E:" and
// even "" are accepted.
TEST(CmdLine, ADriveNeverBeginsWithADash) {
  EXPECT_TRUE(IsDriveArgument("E"));
  EXPECT_TRUE(IsDriveArgument("E:"));
  EXPECT_TRUE(IsDriveArgument(""));
  EXPECT_FALSE(IsDriveArgument("-h"));
  EXPECT_FALSE(IsDriveArgument("-"));
  EXPECT_FALSE(IsDriveArgument("D:\\"));
}

}  // namespace
