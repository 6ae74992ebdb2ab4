// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: a small table of options, and the positional arguments
// (the image or drive, then the output path). Options may stand anywhere
// before "--"; after it, and wherever an argument does not begin with "-",
// the arguments are positional, so ./-name still names a file.
#ifndef DISCSIFT_OPTIONS_H
#define DISCSIFT_OPTIONS_H

// What the options set: each row of the table sets one of these flags.
enum { OptHelp, OptVersion, OptQuiet, OptGuided, OptCount };

// One option: its long name, up to three short names (NULL where unused),
// and the flag it sets.
struct OptionRow {
  const char* Long;
  const char* Short[3];
  int Sets;
};

// The positional arguments kept; a third or later one is only counted.
#define KeptPositional 2

struct CmdLine {
  int Set[OptCount];  // 1 where the command line gave the option
  const char* Positional[KeptPositional];
  int PositionalCount;
  const char* Unknown;  // the first argument that looks like an option but is none
};

// Sorts argv[1..argc-1] into options and positional arguments.
void ParseCmdLine(int argc, char** argv, CmdLine* Cmd);

// How the first positional argument is taken: the drive-letter form is one
// or two characters that do not begin with "-"; anything else names an image.
int IsDriveArgument(const char* Arg);

#endif
