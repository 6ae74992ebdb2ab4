// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: one whole image-mode run of discsift per input.
//
// The input is written as an image file and discsift's own main runs on it
// ("discsift run/in.iso run/out"), so recognition, the song list, the event
// lists and the takes all see it exactly as a user's image. The carver ends
// the process on its own (exit at the end of the run, after "ERROR
// creating ...", after a failed write or read); the link wraps exit so that
// such an end comes back here by longjmp, and wraps fopen/fdopen/fclose so that the
// streams it left open are closed before the next input.
//
// Checked on every input, besides the sanitizers and libFuzzer's -timeout:
//   - every end is one of the exit statuses 0 to 3;
//   - nothing is created outside the output path: the working folder holds
//     only run/, run/ only the image and out/, and the image is unchanged;
//   - below the output path there are only song folders SONG<n> holding
//     regular files (no other folder, no link), and the take state file.
#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RunStatus.h"
#include "SongFolders.h"

namespace fs = std::filesystem;

int DiscsiftMain(int argc, char** argv);  // src/cdtoimg/main.cpp, renamed

extern "C" {
[[noreturn]] void __real_exit(int status);
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_fopen64(const char* path, const char* mode);
FILE* __real_fdopen(int fd, const char* mode);
int __real_fclose(FILE* f);
}

namespace {

jmp_buf RunEnd;
bool InRun = false;
int ExitStatus = -1;
std::vector<FILE*> OpenStreams;  // opened by the carver during this run
std::string Root;                // private temporary folder of this process
int HomeDir = -1;                // libFuzzer's working folder (corpus, artifacts)

void Fail(const char* what, const std::string& detail) {
  fprintf(stderr, "\nPROPERTY VIOLATED: %s: %s\n", what, detail.c_str());
  abort();
}

FILE* Track(FILE* f) {
  if (InRun && f != nullptr) OpenStreams.push_back(f);
  return f;
}

void RemoveRoot() {
  if (Root.empty()) return;
  std::error_code ec;
  fs::remove_all(Root, ec);
}

void CheckTree(size_t imageSize) {
  for (const std::string& n : songfolders::strangers(".", {"run"})) Fail("created outside the output path", n);
  for (const std::string& n : songfolders::strangers("run", {"in.iso", "out"}))
    Fail("created outside the output path", "run/" + n);
  struct stat st;
  if (lstat("run/in.iso", &st) != 0 || !S_ISREG(st.st_mode) || (size_t)st.st_size != imageSize)
    Fail("image changed", "run/in.iso");
  for (const std::string& fault : songfolders::faultsBelow("run/out")) Fail("below run/out", fault);
}

}  // namespace

extern "C" {

[[noreturn]] void __wrap_exit(int status) {
  if (InRun) {
    InRun = false;
    ExitStatus = status;
    longjmp(RunEnd, 1);
  }
  __real_exit(status);
}

FILE* __wrap_fopen(const char* path, const char* mode) { return Track(__real_fopen(path, mode)); }
FILE* __wrap_fopen64(const char* path, const char* mode) { return Track(__real_fopen64(path, mode)); }
// The carver opens the files it names itself below their folder, through fdopen.
FILE* __wrap_fdopen(int fd, const char* mode) { return Track(__real_fdopen(fd, mode)); }

int __wrap_fclose(FILE* f) {
  for (size_t i = 0; i < OpenStreams.size(); i++)
    if (OpenStreams[i] == f) {
      OpenStreams.erase(OpenStreams.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  return __real_fclose(f);
}

int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "discsift-fuzz-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) Fail("setup", "mkdtemp");
  Root = buf.data();
  atexit(RemoveRoot);
  HomeDir = open(".", O_RDONLY | O_DIRECTORY);
  if (HomeDir < 0) Fail("setup", "open .");
  // The carver's console output is not checked here; keep it off the log.
  if (getenv("DISCSIFT_FUZZ_VERBOSE") == nullptr) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0) Fail("setup", "/dev/null");
    close(null);
    // Nor its summary and reasons: the stream only, for the sanitizers and
    // libFuzzer report on the descriptor itself.
    FILE* quiet = fopen("/dev/null", "w");
    if (quiet == nullptr) Fail("setup", "/dev/null");
    stderr = quiet;
  }
  return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each run works in the private folder; libFuzzer's own files stay where
  // it was started.
  if (chdir(Root.c_str()) != 0) Fail("setup", "chdir");
  if (mkdir("run", 0777) != 0) Fail("setup", "mkdir run");
  int fd = open("run/in.iso", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || (size > 0 && write(fd, data, size) != (ssize_t)size) || close(fd) != 0)
    Fail("setup", "writing run/in.iso");

  char prog[] = "discsift", image[] = "run/in.iso", out[] = "run/out";
  char* argv[] = {prog, image, out, nullptr};
  ExitStatus = -1;
  ResetRunStatus();
  if (setjmp(RunEnd) == 0) {
    InRun = true;
    DiscsiftMain(3, argv);
    InRun = false;
    Fail("main returned", "it must end the process");
  }
  fflush(stdout);
  while (!OpenStreams.empty()) __wrap_fclose(OpenStreams.back());
  // Whatever the bytes say, the run ends with one of the four statuses.
  if (ExitStatus < 0 || ExitStatus > 3) Fail("exit status", std::to_string(ExitStatus));

  CheckTree(size);
  std::error_code ec;
  fs::remove_all("run", ec);
  if (ec) Fail("cleanup", ec.message());
  if (fchdir(HomeDir) != 0) Fail("cleanup", "fchdir");
  return 0;
}

}  // extern "C"
