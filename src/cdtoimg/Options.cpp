// SPDX-License-Identifier: GPL-3.0-or-later
// The option table and the sorting of the command line.
#include "Options.h"

#include <string.h>

// Sorts the command line into option flags, the first unknown dash argument and positional
// arguments: ParseCmdLine walks argv once and asks FindOption to match each argument against this
// table's long and short names; after "--" no lookup is made.
static const OptionRow OptionTable[] = {
#ifdef _WIN32
    {"--help", {"-h", "-?", "/?"}, OptHelp},
#else
    {"--help", {"-h", "-?", NULL}, OptHelp},
#endif
    {"--version", {"-V", NULL, NULL}, OptVersion},
    {"--quiet", {"-q", NULL, NULL}, OptQuiet},
    {"--guided", {NULL, NULL, NULL}, OptGuided},
};

// The row that names Arg, or NULL.
static const OptionRow* FindOption(const char* Arg) {
  for (unsigned int i = 0; i < sizeof OptionTable / sizeof OptionTable[0]; i++) {
    const OptionRow* r = &OptionTable[i];
    if (strcmp(Arg, r->Long) == 0) return r;
    for (unsigned int k = 0; k < 3; k++)
      if (r->Short[k] != NULL && strcmp(Arg, r->Short[k]) == 0) return r;
  }
  return NULL;
}

void ParseCmdLine(int argc, char** argv, CmdLine* Cmd) {
  memset(Cmd, 0, sizeof *Cmd);
  int Options = 1;
  for (int i = 1; i < argc; i++) {
    const char* Arg = argv[i];
    // Only the first "--" ends the options; a later one falls through as a positional argument.
    if (Options && strcmp(Arg, "--") == 0) {
      Options = 0;
      continue;
    }
    const OptionRow* r = Options ? FindOption(Arg) : NULL;
    if (r != NULL) {
      Cmd->Set[r->Sets] = 1;
    } else if (Options && Arg[0] == '-') {
      // Only the first unknown is kept: for "-x -y", Unknown is "-x".
      if (Cmd->Unknown == NULL) Cmd->Unknown = Arg;
    } else {
      // A third or later positional is counted but not stored, so PositionalCount can exceed
      // KeptPositional.
      if (Cmd->PositionalCount < KeptPositional) Cmd->Positional[Cmd->PositionalCount] = Arg;
      Cmd->PositionalCount++;
    }
  }
}

// "D" and "D:" take the drive form; "D:\" has three characters and names an image.
int IsDriveArgument(const char* Arg) { return Arg[0] != '-' && strlen(Arg) < 3; }
