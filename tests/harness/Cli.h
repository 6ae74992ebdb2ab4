// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real discsift binary in a fresh working folder and reads back
// what it wrote: the console output and the tree of files below the folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Fixture.h"
#include "Process.h"
#include "Words.h"

namespace cli {

// Path of a file or folder below the sandbox -> contents. Folders appear
// with a trailing "/" and empty contents.
using Tree = std::map<std::string, std::string>;

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }

  void write(const std::string& rel, const fixture::Bytes& b) const;
  void write(const std::string& rel, const fixture::Image& img) const { write(rel, img.bytes()); }
  void mkdir(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  std::string read(const std::string& rel) const;

  // Runs discsift with these arguments, the sandbox as working folder. On
  // Windows the output comes back through fromTextMode.
  Result run(const std::vector<std::string>& args, const RunOptions& o = {}) const;
#ifndef _WIN32
  // Runs discsift and sends it the signal sig once ready() holds (see
  // os::runSignalled).
  Result runSignalled(const std::vector<std::string>& args, const std::function<bool()>& ready, int sig,
                      bool* sent) const;
#endif

  // Everything below rel (default: the whole sandbox), minus the given names
  // and minus the take state file (kTakeState) wherever it lies: a carve's
  // tree is compared without it. Read it with read().
  Tree tree(const std::string& rel = "", const std::vector<std::string>& skip = {}) const;

 private:
  std::string dir_;
};

std::string str(const fixture::Bytes& b);

// The file at the top of an output path in which the carver keeps what its
// take files hold.
extern const char* const kTakeState;
// The report every carve appends to at the top of its output path; tree()
// leaves it out as it leaves out the take state.
extern const char* const kReport;

// The program's words and the lines of a run's stages (Words.h), here too.
using namespace words;

// The folders the song list makes, each with its record and name file: the
// record of img's song list entry i goes to the folder of songs[i].
Tree songFolders(const fixture::Image& img, const std::vector<Song>& songs);

// How main reports making the levels of a prepared output path (relative to
// the sandbox): "Subdirectory created named ..." for each, on Windows too,
// each named as typed (a long path's \\?\ form only reaches the system).
std::string levelLines(const Sandbox& box, const std::string& prepared);

// A run of "b.iso" into a long output path, up to the song list: the
// banner, the path's levels, the size and found lines, the model's line.
std::string longPathOpening(const Sandbox& box, const fixture::Image& img, const std::string& prepared);

// A range a rescue map does not mark rescued, with its status.
struct Lost {
  size_t pos, size;
  char status;  // '-', '?', '*' or '/'
};

// A mapfile as GNU ddrescue writes it for an image of imageSize bytes: the
// lost ranges (in order), '+' between them.
std::string mapText(const std::vector<Lost>& lost, size_t imageSize);

// A test's name for GoogleTest made from a description: every character
// that is not a letter or a digit becomes "_".
std::string testName(std::string what);

}  // namespace cli
