// SPDX-License-Identifier: GPL-3.0-or-later
// How a run ends, for scripts and people: the exit status, the system's
// reason on standard error, the closing summary, --help and --version.
#include <gtest/gtest.h>

#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Cli.h"

using namespace cli;
using fixture::Bytes;
using fixture::Image;

namespace {

const std::string kComplete = "discsift: exit status 0: complete: everything found was carved\n";
const std::string kNothing = "discsift: exit status 1: nothing carved: no image, not a backup, or no usable drive\n";
const std::string kIncomplete = "discsift: exit status 2: incomplete: part of the backup could not be read or carved\n";
const std::string kNotWritten = "discsift: exit status 3: an output file or folder could not be written\n";

// A song with its event list and two takes.
struct Backup {
  Image img{1};
  size_t listAt = 0, take1At = 0, take2At = 0;
  Backup() {
    img.song(1, "SONG");
    size_t end = 0;
    listAt = img.grid(0);
    img.eventList(listAt, 1, fixture::audio(1000, 1), {}, &end);
    take1At = img.gridAtOrAfter(end);
    end = img.take(take1At, 1, "0001", fixture::audio(20000, 2));
    take2At = img.gridAtOrAfter(end);
    img.take(take2At, 1, "0002", fixture::audio(9000, 3));
    img.padToSector();
  }
};

// The console output of carving it into out/, as the program has always
// worded it.
std::string carveLines(const Backup& b) {
  const size_t size = b.img.size();
  return banner() + "Subdirectory created named out/\n" + head("b.iso", size) + b.img.m().message +
         songLines("out/", 1, 1, "SONG") + eventScan(1, size, 0, b.listAt + 1) +
         "\nWriting EVENTLST file out/SONG1/EVENTLST.VR6\n" + eventScan(1, size, b.listAt + 1, size) +
         "\nEventlist processing finished\n" + takeScan(1, size, 0, b.take1At + 1) + takeFound() +
         "Writing TAKE file out/SONG1/TAKE0001.VR6\n" + takeScan(1, size, b.take1At + 1, b.take2At + 1) +
         takeFound() + "Writing TAKE file out/SONG1/TAKE0002.VR6\n" + takeScan(1, size, b.take2At + 1, size) +
         tail();
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n') + 1); }
std::string lastLine(const std::string& s) {
  if (s.empty()) return "";
  size_t at = s.rfind('\n', s.size() - 2);
  return at == std::string::npos ? s : s.substr(at + 1);
}

struct Case {
  const char* what;
  std::function<void(const Sandbox&)> setup;
  std::vector<std::string> args;
  int status;
  std::string firstErr;  // the first line on standard error
  RunOptions options = {};
  bool skip = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

#ifndef _WIN32
bool isRoot() { return geteuid() == 0; }
#endif

std::vector<Case> cases() {
  auto image = [](const Sandbox& box) { box.write("b.iso", Backup().img); };
  auto nothing = [](const Sandbox&) {};
  RunOptions fullDisk;
  fullDisk.fileSizeLimit = 10000;  // the first take, 20000 bytes, does not fit
  std::vector<Case> v = {
      {"complete_carve", image, {"b.iso", "out"}, 0, "discsift: carved 1 song, 1 event list, 2 takes of 29000 bytes\n"},
      {"no_arguments", nothing, {}, 1, kNothing},
      {"missing_image", nothing, {"missing.iso", "out"}, 1,
       "discsift: cannot open missing.iso: " + reason("No such file or directory") + "\n"},
      {"folder_as_image", [](const Sandbox& box) { box.mkdir("dir.iso"); }, {"dir.iso"}, 1,
       "discsift: cannot open dir.iso: " + reason("Is a directory") + "\n"},
      {"not_a_backup", [](const Sandbox& box) { box.write("b.iso", fixture::bytesOf("VS9999 no recorder")); },
       {"b.iso"}, 1, kNothing},
      {"output_below_a_regular_file",
       [](const Sandbox& box) {
         box.write("b.iso", Backup().img);
         box.write("file", fixture::bytesOf("a file, not a folder"));
       },
       {"b.iso", "file/out"}, 3, "discsift: cannot create folder file/: " + reason("Not a directory") + "\n"},
      {"output_folder_without_write_permission",
       [](const Sandbox& box) {
         box.write("b.iso", Backup().img);
         box.mkdir("locked");
#ifndef _WIN32
         chmod(box.path("locked").c_str(), 0555);
#endif
       },
       {"b.iso", "locked/out"}, 3, "discsift: cannot create folder locked/out/: " + reason("Permission denied") + "\n", {},
#ifdef _WIN32
       true},  // a folder's write permission is not a mode bit there
#else
       isRoot()},  // root writes anywhere
#endif
      {"full_disk", image, {"b.iso", "out"}, 3,
       "discsift: cannot write out/SONG1/TAKE0001.VR6: " + reason("File too large") + "\n", fullDisk,
#ifdef _WIN32
       true},  // no file-size limit to play a full disk
#else
       false},
#endif
      {"image_cut_inside_a_take",
       [](const Sandbox& box) {
         Backup b;
         b.img.truncate(b.take2At + 23500 + 4000);  // 4000 of its 9000 bytes
         box.write("b.iso", b.img);
       },
       {"b.iso", "out"}, 2, "discsift: carved 1 song, 1 event list, 2 takes of 24000 bytes; damaged: 1 file cut short\n"},
#ifdef _WIN32
      {"letter_naming_no_drive", nothing, {"B", "out"}, 1, "discsift: cannot use drive B:\\: not a CD/DVD drive\n"},
#else
      {"letter_naming_no_drive", nothing, {"B", "out"}, 1,
       "discsift: cannot open drive B: no device has that letter (D to Z name /dev/sr0 to /dev/sr22, a digit N "
       "names /dev/srN)\n"},
#endif
  };
  return v;
}

class ExitStatus : public ::testing::TestWithParam<Case> {};

TEST_P(ExitStatus, StatusReasonAndSummary) {
  const Case& c = GetParam();
  if (c.skip) GTEST_SKIP() << "not on this system or user";
  Sandbox box;
  c.setup(box);
  Result r = box.run(c.args, c.options);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_PRED2(sameUpToReasons, firstLine(r.err), c.firstErr) << r.err;
  const std::string* meaning[] = {&kComplete, &kNothing, &kIncomplete, &kNotWritten};
  EXPECT_EQ(lastLine(r.err), *meaning[c.status]) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, ExitStatus, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

// The summary counts what was carved and lost, on a complete run and on
// two that end early; standard output stays as it always was.
TEST(Summary, CountsWhatWasCarvedAndLost) {
  Backup b;
  {
    Sandbox box;
    box.write("b.iso", b.img);
    Result r = box.run({"b.iso", "out"});
    EXPECT_EQ(r.out, carveLines(b));
    EXPECT_EQ(r.err, "discsift: carved 1 song, 1 event list, 2 takes of 29000 bytes\n" + kComplete);
    EXPECT_EQ(r.status, 0);
  }
  {
    Backup cut;
    cut.img.truncate(cut.take1At + 23500 + 100);  // 100 bytes into the first take: written as far as it goes
    Sandbox box;
    box.write("b.iso", cut.img);
    Result r = box.run({"b.iso", "out"});
    EXPECT_EQ(r.err, "discsift: carved 1 song, 1 event list, 1 take of 100 bytes; damaged: 1 file cut short\n" + kIncomplete);
    EXPECT_EQ(r.status, 2);
  }
#ifndef _WIN32
  {
    Sandbox box;
    box.write("b.iso", b.img);
    RunOptions o;
    o.fileSizeLimit = 10000;
    Result r = box.run({"b.iso", "out"}, o);
    EXPECT_EQ(r.err, "discsift: cannot write out/SONG1/TAKE0001.VR6: File too large\n"
                     "discsift: carved 1 song, 1 event list\n" +
                         kNotWritten);
    EXPECT_EQ(r.status, 3);
  }
#endif
}

TEST(Options, HelpAndVersionGoToStandardOutputAndSucceed) {
  Sandbox box;
  Result help = box.run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(firstLine(help.out), "Usage: discsift [OPTION]... IMAGE [OUTPUT]\n");
  for (const char* part : {"  or:  discsift [OPTION]... DRIVE [OUTPUT]\n", "./-name", "quotes", "-h, -?, --help",
                           "-V, --version", "Exit status:\n",
                           " 3  an output file or folder could not be written\n",
#ifdef _WIN32
                           "drive letter", "README.txt"})
#else
                           "/dev/sr0", "man discsift"})
#endif
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
#ifdef _WIN32
  // Windows users meet drive letters and the README beside the program.
  EXPECT_EQ(help.out.find("/dev/sr"), std::string::npos);
  EXPECT_EQ(help.out.find("man "), std::string::npos);
#endif

  Result version = box.run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(firstLine(version.out), std::string("discsift ") + DISCSIFT_VERSION + "\n");
  EXPECT_TRUE(box.tree().empty());
}

// Only the exact words are options: a file named --help is carved as ./--help.
TEST(Options, AFileNamedLikeAnOptionIsReachable) {
  Sandbox box;
  box.write("--help", Backup().img);
  Result r = box.run({"./--help", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(box.exists("out/SONG1/TAKE0002.VR6"));
}

// Under the tests the input is never a console: the program ends by itself.
TEST(Options, NeverWaitsForEnterWithRedirectedInput) {
  Sandbox box;
  RunOptions o;
  o.timeoutSeconds = 30;
  Result r = box.run({}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Press Enter"), std::string::npos) << r.err;
}

}  // namespace
