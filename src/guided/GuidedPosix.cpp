// SPDX-License-Identifier: GPL-3.0-or-later
// The guided run's system calls on POSIX systems: the child is this very
// program (/proc/self/exe), started with posix_spawn in the output folder.
#ifndef _WIN32
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "GuidedSys.h"
#include "NonPosix.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

int GuidedReadLine(char* Line, size_t Cap) {
  // Flushes so the "> " prompt is shown before the read blocks.
  fflush(stdout);
  return GuidedReadPlainLine(Line, Cap);
}

int GuidedDocumentsFolder(char* Out, size_t Cap) {
  const char* Home = getenv("HOME");
  // HOME must be an absolute path; $HOME/Documents is used when it exists, otherwise HOME itself
  // with trailing slashes cut: "/home/u/" gives "/home/u".
  if (Home == NULL || Home[0] != '/') return 0;
  int n = snprintf(Out, Cap, "%s/Documents", Home);
  if (n > 0 && (size_t)n < Cap && FolderExists(Out)) return 1;
  n = snprintf(Out, Cap, "%s", Home);
  while (n > 1 && Out[n - 1] == '/') Out[--n] = 0;
  return n > 0 && (size_t)n < Cap && FolderExists(Out);
}

int GuidedProgramFolder(char* Out, size_t Cap) {
  // readlink does not add a terminator; Cap - 1 leaves room for the one written below.
  ssize_t n = readlink("/proc/self/exe", Out, Cap - 1);
  if (n <= 0) return 0;
  Out[n] = 0;
  char* Slash = strrchr(Out, '/');
  if (Slash == NULL) return 0;
  *(Slash == Out ? Slash + 1 : Slash) = 0;
  return 1;
}

int GuidedAbsolute(const char* Path, char* Out, size_t Cap) {
  if (Path[0] == '/') return snprintf(Out, Cap, "%s", Path) < (int)Cap;
  char Here[PATH_MAX];
  if (getcwd(Here, sizeof Here) == NULL) return 0;
  // A relative path is joined to the working directory, without a doubled slash at the root: "/"
  // and "a.img" give "/a.img".
  int n = snprintf(Out, Cap, "%s%s%s", Here, strcmp(Here, "/") == 0 ? "" : "/", Path);
  return n > 0 && (size_t)n < Cap;
}

int GuidedIsFile(const char* Path) {
  struct stat st;
  return stat(Path, &st) == 0 && S_ISREG(st.st_mode);
}

// Write and search permission are both needed to create files inside the folder.
int GuidedCanWriteInto(const char* Folder) { return FolderExists(Folder) && access(Folder, W_OK | X_OK) == 0; }

// rmdir fails on a folder that holds anything, so only an empty folder is removed.
int GuidedRemoveEmptyFolder(const char* Folder) { return rmdir(Folder) == 0; }

void GuidedToday(char* Out, size_t Cap) {
  time_t Now = time(NULL);
  struct tm Local;
  localtime_r(&Now, &Local);
  strftime(Out, Cap, "%Y-%m-%d", &Local);
}


int GuidedRunChild(const char* WorkDir, const char* const* Args, int NArgs, char* Err, size_t ErrCap) {
  if (ErrCap) Err[0] = 0;
  char Self[PATH_MAX];
  ssize_t Len = readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (Len <= 0) return -1;
  Self[Len] = 0;
  char* Argv[8];
  // Argv holds the program, at most six arguments and the closing NULL: eight slots.
  if (NArgs > 6) return -1;
  Argv[0] = Self;
  for (int i = 0; i < NArgs; i++) Argv[i + 1] = (char*)Args[i];
  Argv[NArgs + 1] = NULL;

  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  // The read end is close-on-exec so the child does not inherit it.
  fcntl(Pipe[0], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // The write end becomes the child's standard error; its original descriptor is then closed in
  // the child.
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 2);
  posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
  // The child starts in WorkDir, the output folder, which makes the "./" argument name it.
  posix_spawn_file_actions_addchdir_np(&Actions, WorkDir);
  // The child stops on Ctrl-C as a plain run does; this process waits for
  // it to end and sums up.
  posix_spawnattr_t Attr;
  posix_spawnattr_init(&Attr);
  sigset_t Default;
  sigemptyset(&Default);
  sigaddset(&Default, SIGINT);
  sigaddset(&Default, SIGTERM);
  posix_spawnattr_setsigdefault(&Attr, &Default);
  posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSIGDEF);
  // This process ignores Ctrl-C and SIGTERM while the child runs, so it survives to sum up; the
  // child gets the default actions back through the attributes above.
  void (*OldInt)(int) = signal(SIGINT, SIG_IGN);
  void (*OldTerm)(int) = signal(SIGTERM, SIG_IGN);

  // Flushed so that output already written appears before the child's.
  fflush(stdout);
  fflush(stderr);
  pid_t Pid;
  int Started = posix_spawn(&Pid, Self, &Actions, &Attr, Argv, environ) == 0;
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attr);
  // The parent closes its write end, so read returns 0 once the child exits.
  close(Pipe[1]);
  int Status = -1;
  if (Started) {
    char Buf[4096];
    for (;;) {
      // Each chunk of the child's standard error is echoed and its tail kept in Err; reads cut
      // short by a signal are retried.
      ssize_t n = read(Pipe[0], Buf, sizeof Buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      fwrite(Buf, 1, (size_t)n, stderr);
      fflush(stderr);
      GuidedKeepTail(Err, ErrCap, Buf, (size_t)n);
    }
    int W;
    // Retried on EINTR so W is always set once the child is started.
    while (waitpid(Pid, &W, 0) < 0 && errno == EINTR) {
    }
    Status = WIFEXITED(W) ? WEXITSTATUS(W) : 2;  // a run killed by a signal is incomplete
  }
  close(Pipe[0]);
  // The handlers in place before the run are restored, whether or not the child started.
  signal(SIGINT, OldInt);
  signal(SIGTERM, OldTerm);
  return Status;
}

void GuidedOpenFolder(const char* Folder) { (void)Folder; }
// Opening a folder is not offered on POSIX, so GuidedOpenFolder is never reached from GuidedRun.
int GuidedCanOpenFolder(void) { return 0; }
int GuidedKeptImageIn(const char* Folder, char* Name, size_t Cap) {
  DIR* d = opendir(Folder);
  if (d == NULL) return 0;
  int Found = 0;
  for (struct dirent* e; !Found && (e = readdir(d)) != NULL;) {
    size_t n = strlen(e->d_name);
    // n > 11 requires at least one character between "rescue-" (7) and ".hex" (4); the first match
    // in directory order is returned.
    Found = n > 11 && strncmp(e->d_name, "rescue-", 7) == 0 && strcmp(e->d_name + n - 4, ".hex") == 0;
    if (Found) snprintf(Name, Cap, "%s", e->d_name);
  }
  closedir(d);
  return Found;
}
#endif
