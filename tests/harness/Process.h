// SPDX-License-Identifier: GPL-3.0-or-later
// The operating-system side of the sandbox: a private temporary folder, and
// running a program in it with its standard output captured. One
// implementation for POSIX systems, one for Windows.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct Result {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status = -1;  // exit status; -1 when killed by a signal or timed out
  int signal = 0;   // POSIX: the signal that ended the run
};

struct RunOptions {
  std::string binary;            // default: the discsift built with the tests
  long fileSizeLimit = -1;       // POSIX only: RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  unsigned timeoutSeconds = 120;
  std::vector<std::pair<std::string, std::string>> env;  // set for the run
  std::string rawArguments;  // Windows only: the command line after the program's name, as it stands
  std::string inputFile;         // standard input read from this file; default empty
};

namespace os {

// Creates a new, empty folder below the system's temporary folder whose name
// starts with prefix, and returns its path.
std::string makeTempDir(const std::string& prefix);

// Whether anything (file, folder, dangling link) exists at path.
bool exists(const std::string& path);

// A path found in the file system, spelt as the program's own byte strings
// spell it, "/" between the names: UTF-8, on Windows too, where the
// program's paths reach the system through the wide functions.
std::string name(const std::filesystem::path& p);

// A path in its long form, however long: on Windows its full path with
// "\\?\" in front ("\\?\C:\..."); elsewhere the path itself.
std::filesystem::path walkable(const std::string& path);

// Visits everything below the folder root, however long its path, each
// folder before what it holds: visit gets the path relative to root (as
// name() spells it) and whether it is a folder, and answers whether to go
// into that folder. On Windows through the wide functions: the library's
// directory walk there loses its way past 260 characters.
void walk(const std::string& root, const std::function<bool(const std::string& rel, bool folder)>& visit);
// The bytes of the file rel (as walk gave it) below root.
std::string readBelow(const std::string& root, const std::string& rel);

// Runs bin with args in the folder dir, its standard input empty or the
// file o.inputFile (never a console, so that the program never waits for a
// key), and returns what it
// wrote to standard output and standard error, exactly as written (no
// line-end conversion), and how it ended.
Result run(const std::string& bin, const std::vector<std::string>& args, const std::string& dir,
           const RunOptions& o);

#ifndef _WIN32
// As run, and sends the program the signal sig as soon as ready() holds,
// which is asked over and over while the program runs (its output is read
// meanwhile, so it never waits on a full pipe). *sent tells whether the
// signal was sent before the program ended.
Result runSignalled(const std::string& bin, const std::vector<std::string>& args, const std::string& dir,
                    const RunOptions& o, const std::function<bool()>& ready, int sig, bool* sent);
#endif

}  // namespace os

// Standard output as the program meant it: Windows writes every "\n" to a
// text-mode stream as "\r\n", so each "\r\n" goes back to "\n"; a lone "\r"
// (the end of a progress line) stays.
std::string fromTextMode(const std::string& out);

}  // namespace cli
