// SPDX-License-Identifier: GPL-3.0-or-later
// -q, --quiet: the progress lines (those that end in a carriage return) are
// left out; every other line, the tree and the status stay as they are.
#include <gtest/gtest.h>

#include "Cli.h"

using namespace cli;

namespace {

// The text without its progress lines.
std::string withoutProgress(const std::string& out) {
  std::string s;
  size_t from = 0;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] == '\n') {
      s += out.substr(from, i + 1 - from);
      from = i + 1;
    } else if (out[i] == '\r') {
      from = i + 1;
    }
  }
  return s + out.substr(from);
}

}  // namespace

TEST(Quiet, LeavesOutExactlyTheProgressLines) {
  const fixture::Image img = fixture::sampleImage(3);
  Sandbox plain;
  plain.write("b.iso", img);
  const Result want = plain.run({"b.iso", "out"});
  ASSERT_NE(want.out.find('\r'), std::string::npos);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-q", "b.iso", "out"},
                                               std::vector<std::string>{"b.iso", "out", "--quiet"},
                                               std::vector<std::string>{"b.iso", "--quiet", "out"}}) {
    Sandbox box;
    box.write("b.iso", img);
    const Result r = box.run(args);
    EXPECT_EQ(r.out, withoutProgress(want.out)) << args[0];
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.err, want.err);
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(box.tree("out"), plain.tree("out"));
  }
}
