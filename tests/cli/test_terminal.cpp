// SPDX-License-Identifier: GPL-3.0-or-later
// A run whose console is a terminal (a pseudo-terminal here): a message
// written over a progress line leaves none of its characters, and progress
// lines that the next would overwrite at once are not drawn, the last one
// before any other message always is. A file or a pipe gets every byte as
// before (the other tests read standard output through a pipe).
#ifndef _WIN32

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "Cli.h"

using namespace cli;
using fixture::Image;

namespace {

// Runs discsift in the sandbox with a pseudo-terminal as its standard
// output and standard error; returns everything the terminal received.
std::string runOnTerminal(const Sandbox& box, const std::vector<std::string>& args) {
  int master = -1;
  fflush(nullptr);
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || chdir(box.dir().c_str()) != 0) _exit(127);
    alarm(60);
    std::vector<char*> argv{const_cast<char*>(DISCSIFT_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DISCSIFT_BIN, argv.data());
    _exit(127);
  }
  std::string got;
  char buf[65536];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed the terminal
    }
  }
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  return got;
}

// What a terminal shows after these bytes: "\r" goes back to the start of
// the line, "\n" to the start of the next; trailing blanks are not seen.
std::vector<std::string> screen(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t col = 0;
  for (char c : bytes) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {  // a terminal's output starts the new line at its start
      lines.emplace_back();
      col = 0;
    } else {
      std::string& l = lines.back();
      if (l.size() <= col) l.resize(col + 1, ' ');
      l[col++] = c;
    }
  }
  for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) n++;
  return n;
}

}  // namespace

TEST(Terminal, MessagesLeaveNoProgressCharactersAndFewProgressLinesAreDrawn) {
  Image img(1);
  img.song(1, "SONG");
  size_t end = 0;
  const size_t list = img.grid(3);
  img.eventList(list, 1, fixture::audio(1000, 1), {}, &end);
  const size_t take = img.gridAtOrAfter(end + 400000);
  end = img.take(take, 1, "0001", fixture::audio(20000, 2));
  img.padTo(end + (4u << 20));  // a long scan after the take: 1000 and more positions
  const size_t size = img.size();
  Sandbox box, piped;
  box.write("b.iso", img);
  piped.write("b.iso", img);

  const std::string tty = runOnTerminal(box, {"b.iso", "out"});
  const Result pipe = piped.run({"b.iso", "out"});
  EXPECT_EQ(box.tree("out"), piped.tree("out"));

  // The screen is the one the piped bytes draw, but for the characters the
  // last progress line left after the closing message.
  std::string want = pipe.out;
  const std::string lastScan = takeScan(1, size, take + 1, size) + tail();
  ASSERT_EQ(want.substr(want.size() - lastScan.size()), lastScan);
  want.replace(want.size() - lastScan.size(), lastScan.size(), tail());
  want += pipe.err;
  EXPECT_EQ(screen(tty), screen(want));
  EXPECT_NE(screen(pipe.out + pipe.err), screen(want));  // the piped bytes leave characters there

  // Where a message follows, the last position is drawn: the list's and the
  // take's own, and the last of the list scan.
  char line[80];
  snprintf(line, sizeof line, "Searching at %08zx File End at %08zx\r", list, size);
  EXPECT_NE(tty.find(line + std::string("\r\nWriting EVENTLST")), std::string::npos);
  snprintf(line, sizeof line, "Searching at %08zx File End at %08zx\r", (size - 1 - 1076) / 4096 * 4096 + 1076,
           size);
  EXPECT_NE(tty.find(line + std::string("\r\nEventlist processing finished")), std::string::npos);
  snprintf(line, sizeof line, "Searching at %09zx File End at %09zx\r", take, size);
  EXPECT_NE(tty.find(line + std::string("\r\nTAKE FILE found")), std::string::npos);

  // Two scans of over a thousand positions each, drawn a handful of times.
  const size_t all = count(pipe.out, "Searching at ");
  ASSERT_GT(all, 2000u);
  EXPECT_LT(count(tty, "Searching at "), all / 10);
}

#endif  // _WIN32
