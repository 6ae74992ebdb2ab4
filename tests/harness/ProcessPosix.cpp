// SPDX-License-Identifier: GPL-3.0-or-later
// Sandbox folders and program runs on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "Process.h"

namespace cli::os {

// mkdtemp replaces the trailing XXXXXX in place, so the template is copied into a writable buffer
// that gets its own terminating zero. A failure throws instead of returning a path.
std::string makeTempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself and does not follow it, so a dangling link still counts as
  // existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string name(const std::filesystem::path& p) { return p.generic_string(); }

std::filesystem::path walkable(const std::string& path) { return path; }

void walk(const std::string& root, const std::function<bool(const std::string& rel, bool folder)>& visit) {
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const bool folder = it->is_directory();
    // The path handed to visit is relative to root ("a/b" for root/a/b). A false answer stops the
    // descent only when the entry is a folder; for a file it has no effect.
    if (!visit(name(it->path().lexically_relative(root)), folder) && folder) it.disable_recursion_pending();
  }
}

std::string readBelow(const std::string& root, const std::string& rel) {
  // rel is joined to root with "/", the separator that name() puts into the relative paths walk
  // gives.
  const std::string p = root + "/" + rel;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot read " + p);
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

namespace {

// Starts the program with its standard output and standard error on two
// pipes (their read ends in readEnds) and its standard input empty.
pid_t spawn(const std::string& bin, const std::vector<std::string>& args, const std::string& dir,
            const RunOptions& o, int readEnds[2]) {
  int fds[2], efds[2];
  if (pipe(fds) != 0 || pipe(efds) != 0) throw std::runtime_error("pipe failed");
  // Every stdio stream is flushed before the fork, so the parent's pending output is written out
  // before a child exists that holds copies of the buffers.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The pipes' write ends become descriptors 1 and 2. All four original descriptors are then
    // closed, so the child's only write ends are its standard output and standard error.
    dup2(fds[1], 1);
    dup2(efds[1], 2);
    close(fds[0]);
    close(fds[1]);
    close(efds[0]);
    close(efds[1]);
    // If the input file cannot be opened, the child keeps the parent's standard input.
    int in = open(o.inputFile.empty() ? "/dev/null" : o.inputFile.c_str(), O_RDONLY);
    if (in >= 0) dup2(in, 0);
    // Exit status 127 stands for a failed change of folder here and for a failed exec below, and
    // the caller cannot tell the two apart.
    if (chdir(dir.c_str()) != 0) _exit(127);
    // Ignoring SIGXFSZ means a write past the limit fails with an error instead of killing the
    // program. Both the soft and the hard limit are set, and the ignored signal stays ignored
    // across exec.
    if (o.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(o.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    for (const auto& e : o.env) setenv(e.first.c_str(), e.second.c_str(), 1);
    // A timeoutSeconds of 0 sets no alarm at all.
    alarm(o.timeoutSeconds);  // survives exec: a hung run is killed
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so bin must be a path. The program sees bin as its argv[0].
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  // The parent closes its own copies of the write ends. Without this the pipes would never reach
  // end-of-file, and the read loop would not end.
  close(fds[1]);
  close(efds[1]);
  readEnds[0] = fds[0];
  readEnds[1] = efds[0];
  return pid;
}

// Reads what is there on the two pipes, waiting up to waitMs (-1: until
// something comes); false once the program has closed both.
bool readSome(int fds[2], Result& r, int waitMs) {
  struct pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
  std::string* to[2] = {&r.out, &r.err};
  if (fds[0] < 0 && fds[1] < 0) return false;
  // A poll that times out or fails (an interrupted one too) counts as "still open", so the caller
  // simply asks again.
  if (poll(p, 2, waitMs) <= 0) return true;
  char buf[65536];
  for (int i = 0; i < 2; i++) {
    if (fds[i] < 0 || p[i].revents == 0) continue;
    // Each pipe that is ready gets at most one read per call.
    ssize_t n = ::read(fds[i], buf, sizeof buf);
    if (n > 0) {
      to[i]->append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(fds[i]);
      fds[i] = -1;
    }
  }
  return fds[0] >= 0 || fds[1] >= 0;
}

void ended(pid_t pid, Result& r) {
  int st = 0;
  // This is called only after both pipes have closed, and waitpid blocks until the child has gone.
  // A run ended by a signal keeps status -1; a normal exit keeps signal 0.
  waitpid(pid, &st, 0);
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
}

}  // namespace

Result run(const std::string& bin, const std::vector<std::string>& args, const std::string& dir,
           const RunOptions& o) {
  // rawArguments is rejected because a POSIX run passes every argument separately.
  if (!o.rawArguments.empty()) throw std::logic_error("a raw command line exists on Windows only");
  int fds[2];
  pid_t pid = spawn(bin, args, dir, o, fds);
  Result r;
  // A wait of -1 blocks until output arrives or a pipe closes, so the loop costs no time while the
  // program is quiet.
  while (readSome(fds, r, -1)) {
  }
  ended(pid, r);
  return r;
}

Result runSignalled(const std::string& bin, const std::vector<std::string>& args, const std::string& dir,
                    const RunOptions& o, const std::function<bool()>& ready, int sig, bool* sent) {
  int fds[2];
  pid_t pid = spawn(bin, args, dir, o, fds);
  Result r;
  *sent = false;
  // Until the program has closed its output (it has ended), asking ready()
  // between reads.
  while (readSome(fds, r, *sent ? 100 : 1)) {
    if (!*sent && ready()) {
      kill(pid, sig);
      *sent = true;
    }
  }
  ended(pid, r);
  return r;
}

}  // namespace cli::os
