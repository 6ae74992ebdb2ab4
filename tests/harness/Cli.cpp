// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cli.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#ifndef DISCSIFT_BIN
#error "DISCSIFT_BIN must name the discsift binary under test"
#endif

namespace cli {

namespace fs = std::filesystem;

// Each sandbox gets a fresh temporary folder of its own, so runs in different sandboxes never see
// each other's files.
Sandbox::Sandbox() : dir_(os::makeTempDir("discsift-test-")) {}

Sandbox::~Sandbox() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(dir_, ec);
}

void Sandbox::write(const std::string& rel, const fixture::Bytes& b) const {
  fixture::writeFile(path(rel), b);
}

void Sandbox::mkdir(const std::string& rel) const { fs::create_directories(fs::u8path(path(rel))); }

bool Sandbox::exists(const std::string& rel) const { return os::exists(path(rel)); }

std::string Sandbox::read(const std::string& rel) const { return str(fixture::readFile(path(rel))); }

Result Sandbox::run(const std::vector<std::string>& args, const RunOptions& o) const {
  // The binary named in the options is run when one is given; otherwise DISCSIFT_BIN is. The
  // sandbox is always the working folder.
  Result r = os::run(o.binary.empty() ? std::string(DISCSIFT_BIN) : o.binary, args, dir_, o);
#ifdef _WIN32
  // Windows text-mode output turns each "\n" into "\r\n", so converting both streams back lets
  // tests compare against the same expected strings on every system.
  r.out = fromTextMode(r.out);
  r.err = fromTextMode(r.err);
#endif
  return r;
}

#ifndef _WIN32
Result Sandbox::runSignalled(const std::vector<std::string>& args, const std::function<bool()>& ready, int sig,
                             bool* sent) const {
  return os::runSignalled(DISCSIFT_BIN, args, dir_, {}, ready, sig, sent);
}
#endif

std::string fromTextMode(const std::string& out) {
  std::string s;
  s.reserve(out.size());
  // A "\r" is dropped only when a "\n" follows it. For example, "a\r\nb\r" becomes "a\nb\r".
  for (size_t i = 0; i < out.size(); i++)
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) s += out[i];
  return s;
}

Tree Sandbox::tree(const std::string& rel, const std::vector<std::string>& skip) const {
  Tree t;
  const std::string root = rel.empty() ? dir_ : path(rel);
  os::walk(root, [&](const std::string& name, bool folder) {
    // When a name has no "/", rfind gives npos and npos + 1 wraps to 0, so the leaf is the whole
    // name. The take state and report are matched by leaf at any depth, while skip entries must
    // match the full relative name.
    const std::string leaf = name.substr(name.rfind('/') + 1);
    bool skipped = leaf == kTakeState || leaf == kReport;
    for (const std::string& s : skip) skipped |= name == s;
    if (skipped) return false;
    // A folder is keyed with a trailing "/" and empty contents, so an empty folder still shows up
    // in the tree.
    if (folder)
      t[name + "/"] = "";
    else
      t[name] = os::readBelow(root, name);
    return true;
  });
  return t;
}

const char* const kTakeState = ".discsift-takes";
const char* const kReport = "discsift-report.txt";

std::string str(const fixture::Bytes& b) { return std::string(b.begin(), b.end()); }

Tree songFolders(const fixture::Image& img, const std::vector<Song>& songs) {
  Tree t;
  for (size_t i = 0; i < songs.size(); i++) {
    const std::string folder = "SONG" + std::to_string(songs[i].number) + "/";
    t[folder] = "";
    // Record i of the image goes to songs[i]'s folder, so both lists must be in the same order.
    t[folder + "SONG" + img.m().ext] = str(img.record(i));
    t[folder + songs[i].name + ".txt"] = nameFileText(songs[i].name);
  }
  return t;
}

std::string levelLines([[maybe_unused]] const Sandbox& box, const std::string& prepared) {
  std::string s;
  // Each separator from index 3 on closes one level. For "out/x/", the separators at indexes 3 and
  // 5 yield dirMade("out/") and then dirMade("out/x/").
  for (size_t j = 3; j < prepared.size(); j++) {
    if (prepared[j] != '/' && prepared[j] != '\\') continue;
    s += dirMade(prepared.substr(0, j + 1));
  }
  return s;
}

std::string longPathOpening(const Sandbox& box, const fixture::Image& img, const std::string& prepared) {
  return banner() + levelLines(box, prepared) + head("b.iso", img.size()) + img.m().message;
}

static std::string hex(size_t v, int digits) {
  char buf[32];
  // The value is zero-padded to the given digits with a "0x" prefix, so hex(2048, 8) gives
  // "0x00000800".
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

std::string mapText(const std::vector<Lost>& lost, size_t imageSize) {
  std::string s =
      "# Mapfile. Created by GNU ddrescue version 1.27\n"
      "# Command line: ddrescue -b2048 -d /dev/sr0 b.iso b.iso.map\n"
      "# Start time:   2024-03-01 10:00:00\n"
      "# Current time: 2024-03-01 10:09:12\n"
      "# Finished\n"
      "# current_pos  current_status  current_pass\n"
      "0x00000000     +               1\n"
      "#      pos        size  status\n";
  size_t at = 0;
  auto line = [&](size_t pos, size_t size, char st) {
    s += hex(pos, 8) + "  " + hex(size, 8) + "  " + st + "\n";
  };
  // Lost ranges must be in ascending order and must not overlap. With {4096, 2048, '-'} and
  // imageSize 10240, the lines are 0+4096 '+', 4096+2048 '-', and 6144+4096 '+'.
  for (const Lost& l : lost) {
    if (l.pos > at) line(at, l.pos - at, '+');
    line(l.pos, l.size, l.status);
    at = l.pos + l.size;
  }
  if (imageSize > at) line(at, imageSize - at, '+');
  return s;
}

std::string testName(std::string what) {
  for (char& ch : what)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return what;
}

}  // namespace cli
