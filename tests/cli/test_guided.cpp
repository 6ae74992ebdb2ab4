// SPDX-License-Identifier: GPL-3.0-or-later
// The guided run, driven through standard input on the simulated drive:
// the program built on that drive asks its questions, then runs itself as
// a child (which reads the same drive) once per disc. Whatever the way in,
// the songs it leaves are those of the plain command, and its status is
// the gravest of its runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "Cli.h"

#ifndef DISCSIFT_SIMDRIVE_BIN
#error "DISCSIFT_SIMDRIVE_BIN must name the program built on the simulated drive"
#endif

using namespace cli;
using fixture::Image;

namespace {

namespace fs = std::filesystem;

struct Guided {
  Sandbox box;

  Guided() { box.mkdir("home"); }

  // Runs "--guided" with these answers, one a line, and a simulated drive
  // described by the directives (paths in them relative to the sandbox).
  Result run(const std::string& answers, const std::string& directives = "") const {
    box.write("drive.cfg", fixture::bytesOf(directives));
    box.write("answers.txt", fixture::bytesOf(answers));
    RunOptions o;
    o.binary = DISCSIFT_SIMDRIVE_BIN;
    o.env = {{"HOME", box.path("home")}, {"DISCSIFT_SIMDRIVE", box.path("drive.cfg")}};
    o.inputFile = box.path("answers.txt");
    return box.run({"--guided"}, o);
  }

  // The folders the guided runs made below rel, by name.
  std::vector<std::string> made(const std::string& rel = "home") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(box.path(rel)))
      if (e.is_directory() && e.path().filename().string().find(" Discsift") != std::string::npos)
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// What the plain command leaves: each image carved into "out" in turn.
Tree plainTree(const std::vector<Image>& discs) {
  Sandbox plain;
  for (size_t i = 0; i < discs.size(); i++) {
    std::string name = "d" + std::to_string(i + 1) + ".iso";
    plain.write(name, discs[i]);
    plain.run({name, "out"});
  }
  return plain.tree("out");
}

[[maybe_unused]] std::string today() {
  time_t now = time(nullptr);
  char b[16];
  strftime(b, sizeof b, "%Y-%m-%d", localtime(&now));
  return b;
}

[[maybe_unused]] bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A path outside ASCII, as a dropped file arrives (quoted), reaches the
// file functions intact; a typed folder, relative to where the program
// started, is made with all its levels.
TEST(Guided, NonAsciiImagePathAndATypedFolder) {
  Guided g;
  Image img = fixture::sampleImage(2);
  fs::path dir = fs::u8path(g.box.dir()) / fs::u8path(u8"\u00dcbungsraum");
  fs::create_directory(dir);
  {
    std::ofstream f(dir / "backup.iso", std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.bytes().data()), static_cast<std::streamsize>(img.bytes().size()));
  }
  Result r = g.run("\"" + os::name(dir / "backup.iso") + "\"\nsongs/vs1880\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(g.box.tree("songs/vs1880"), plainTree({img}));
  EXPECT_TRUE(g.made().empty());
}

// --guided asks for everything itself, or takes image paths alone: with
// any other argument it is refused, and nothing is done.
TEST(Guided, TakesNoOtherArgument) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--guided", "-q"},
                                        std::vector<std::string>{"--guided", "E"},
                                        std::vector<std::string>{"b.iso", "--guided"}}) {
    Sandbox box;
    Result r = box.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "discsift: --guided takes no other argument than image paths\n"
                     "Try 'discsift --help' for more information.\n");
    EXPECT_EQ(box.tree(), Tree{});
  }
}

// Images given after --guided are the discs, in order, as images dropped on
// the program are: only the folder is asked, and the two discs of a set,
// one named outside ASCII, are joined as the plain command joins them.
TEST(Guided, ImagesGivenAsDroppedOnesAskOnlyTheFolder) {
  Guided g;
  fixture::TwoDiscs t = fixture::twoDiscs(1);
  g.box.write("d1.iso", t.disc1);
  fs::path dir = fs::u8path(g.box.dir()) / fs::u8path(u8"\u00dcbungsraum \u97f3\u697d");
  fs::create_directory(dir);
  {
    std::ofstream f(dir / "d2.iso", std::ios::binary);
    f.write(reinterpret_cast<const char*>(t.disc2.bytes().data()), static_cast<std::streamsize>(t.disc2.bytes().size()));
  }
  g.box.write("answers.txt", fixture::bytesOf("songs\n"));
  RunOptions o;
  o.binary = DISCSIFT_SIMDRIVE_BIN;
  o.env = {{"HOME", g.box.path("home")}};
  o.inputFile = g.box.path("answers.txt");
  Result r = g.box.run({"--guided", g.box.path("d1.iso"), os::name(dir / "d2.iso")}, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(g.box.tree("songs"), plainTree({t.disc1, t.disc2}));
  EXPECT_FALSE(has(r.out, "Which disc shall be rescued?")) << r.out;
  EXPECT_TRUE(has(r.out, "Where shall the rescued songs go?")) << r.out;
}

#ifndef _WIN32  // the documents folder comes from HOME here

// A drive chosen by its letter, the disc put in late: the listing says the
// drive is empty, the run waits for the disc, and the child rips it.
TEST(Guided, DriveChosenByLetterDiscInsertedLate) {
  Guided g;
  Image img = fixture::sampleImage();
  g.box.write("disc.iso", img);
  Result r = g.run("e\n\n",
                   "medium " + g.box.path("disc.iso") +
                       "\nnames HL-DT-ST DVDRAM GH24NSD1\non tur #1 check 02 3A 01\non tur #2 check 02 04 01\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(g.made(), std::vector<std::string>{today() + " Discsift"});
  EXPECT_EQ(g.box.tree("home/" + today() + " Discsift"), plainTree({img}));
  EXPECT_TRUE(has(r.out, "CD drives on this computer:\n  E:  HL-DT-ST DVDRAM GH24NSD1 - no disc\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Waiting for the disc in drive E: to be ready (up to 60 seconds) ...\nThe disc is ready.\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "Rescuing the disc in drive E: into " + g.box.path("home/" + today() + " Discsift")));
  EXPECT_TRUE(has(r.out, "Process finished."));  // the child's rip
  EXPECT_TRUE(has(r.out, "Disc 1 (drive E:): rescued 3 songs, 3 event lists, 5 takes of 67000 bytes.\n"
                         "Everything that was found was rescued.\n"))
      << r.out;
  EXPECT_FALSE(g.box.exists("home/" + today() + " Discsift/cd.hex"));
}

// An image path as a dropped file arrives, quoted; the default folder is in
// Documents when that exists, else in the home folder, with -2 when taken.
TEST(Guided, QuotedImagePathAndTheDefaultFolder) {
  Guided g;
  Image img = fixture::sampleImage(3);
  g.box.mkdir("my backups");
  g.box.write("my backups/disc one.iso", img);
  const std::string answer = "\"" + g.box.path("my backups/disc one.iso") + "\"\n\n";
  const Tree want = plainTree({img});

  Result r = g.run(answer);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Press Enter to make this new folder for them:\n  " +
                             g.box.path("home/" + today() + " Discsift") + "\n"))
      << r.out;
  EXPECT_EQ(g.box.tree("home/" + today() + " Discsift"), want);

  g.box.mkdir("home/Documents");
  r = g.run(answer);
  EXPECT_EQ(r.status, 0);
  r = g.run("'" + g.box.path("my backups/disc one.iso") + "'\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(g.made("home/Documents"),
            (std::vector<std::string>{today() + " Discsift", today() + " Discsift-2"}));
  EXPECT_EQ(g.box.tree("home/Documents/" + today() + " Discsift"), want);
  EXPECT_EQ(g.box.tree("home/Documents/" + today() + " Discsift-2"), want);
  EXPECT_TRUE(has(r.out, "Disc 1 (disc one.iso): rescued"));
}

// A typed folder, relative to where the program started, is made with all
// its levels; an image that does not exist is asked for again.
TEST(Guided, TypedFolderAndAMissingImage) {
  Guided g;
  Image img = fixture::sampleImage(4);
  g.box.write("b.iso", img);
  Result r = g.run("nothere.iso\nb.iso\nsongs/vs880\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "There is no file named \"nothere.iso\". Please try again.\n"));
  EXPECT_EQ(g.box.tree("songs/vs880"), plainTree({img}));
  EXPECT_TRUE(g.made().empty());
}

// A backup on two discs, answered disc by disc: the first run's summary
// says the backup continues, the guided run asks for the next disc and
// carves it into the same folder, which then holds the joined take.
TEST(Guided, TwoDiscSetAnsweredDiscByDisc) {
  Guided g;
  fixture::TwoDiscs t = fixture::twoDiscs(1);
  g.box.write("d1.iso", t.disc1);
  g.box.write("d2.iso", t.disc2);
  Result r = g.run(g.box.path("d1.iso") + "\n\n" + g.box.path("d2.iso") + "\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(g.box.tree("home/" + today() + " Discsift"), plainTree({t.disc1, t.disc2}));
  EXPECT_TRUE(has(r.out, "\nThe backup continues on another disc.\n"
                         "Type the path of the next disc's image, or the letter of the drive that holds the disc.\n"))
      << r.out;
  EXPECT_TRUE(has(r.err, "discsift: the backup continues on another disc: 1 take waits for it; carve that disc "
                         "into the same output path\n"))
      << r.err;
  // The report names the take that waited for disc 2.
  EXPECT_TRUE(has(r.out, "Disc 1 (d1.iso): rescued 1 song, 2 takes of " +
                             std::to_string(t.take1.size() + t.part1.size()) +
                             " bytes.\n  These files are damaged, incomplete or wait for the next disc:\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "; waits for the next disc of the backup\nDisc 2 (d2.iso): rescued 1 song, 2 takes of " +
                             std::to_string(t.part2.size() + t.take4.size()) + " bytes.\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "start Discsift again with that disc"));
}

// The end of the input at each question ends the guided run cleanly: with
// status 1 and nothing made when nothing was done, else with the summary
// and the status of the runs done.
TEST(Guided, EndOfInputAtEachQuestion) {
  fixture::TwoDiscs t = fixture::twoDiscs(1);
  struct Case {
    const char* what;
    std::string answers;  // "D1" stands for the path of disc 1
    int status;
    bool carved;
    const char* says;
  };
  const Case cases[] = {
      {"at the source", "", 1, false, "Nothing was rescued.\n"},
      {"at the source, after a wrong answer", "nothere.iso\n", 1, false, "Nothing was rescued.\n"},
      {"at the folder", "D1\n", 1, false, "Nothing was rescued.\n"},
      {"at the next disc", "D1\n\n", 0, true,
       "The backup continues on another disc: start Discsift again with that disc and choose this same folder"},
      {"an empty answer at the next disc", "D1\n\n\n", 0, true, "Everything that was found was rescued.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Guided g;
    g.box.write("d1.iso", t.disc1);
    std::string answers = c.answers;
    size_t at = answers.find("D1");
    if (at != std::string::npos) answers.replace(at, 2, g.box.path("d1.iso"));
    Result r = g.run(answers);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.says)) << r.out;
    if (c.carved) {
      EXPECT_EQ(g.box.tree("home/" + today() + " Discsift"), plainTree({t.disc1}));
    } else {
      EXPECT_TRUE(g.made().empty());
    }
  }
}

// A run that writes nothing (no backup in the image, or no such drive)
// leaves no empty folder behind; a folder that was there stays.
TEST(Guided, NothingRescuedLeavesNoNewFolder) {
  Guided g;
  g.box.write("junk.iso", fixture::bytesOf(std::string(5000, 'x')));
  Result r = g.run(g.box.path("junk.iso") + "\n\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Finished. Nothing was written, and the new folder was removed again.\n"
                         "Disc 1 (junk.iso): nothing rescued.\n"))
      << r.out;
  EXPECT_TRUE(g.made().empty());

  r = g.run("Q\n\n");  // no such drive
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(g.made().empty());

  g.box.mkdir("mine");
  r = g.run(g.box.path("junk.iso") + "\nmine\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(g.box.exists("mine"));
}

// The same disc still in the drive when the next one is asked for: the
// guided run says so and asks again. The status is the gravest of the runs:
// a file that is no backup is carved to nothing (1) even after a full disc.
TEST(Guided, SameDiscAgainAndTheGravestStatus) {
  Guided g;
  fixture::TwoDiscs t = fixture::twoDiscs(1);
  g.box.write("d1.iso", t.disc1);
  g.box.write("junk.iso", fixture::bytesOf(std::string(5000, 'x')));
  Result r = g.run("E\n\n\n" + g.box.path("junk.iso") + "\n", "medium " + g.box.path("d1.iso") + "\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The disc in drive E: is the same disc as before.\n"
                         "Put the next disc into drive E: and press Enter, or type the path of its image.\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "Disc 2 (junk.iso): nothing rescued.\n"
                         "Nothing could be rescued: no backup was found, or the drive could not be used.\n"))
      << r.out;
  EXPECT_EQ(g.box.tree("home/" + today() + " Discsift"), plainTree({t.disc1}));
}

#endif
