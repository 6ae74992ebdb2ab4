// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows command line, split by the program itself. The C runtime
// reads \" as a literal quote, so the path "C:\VS Songs\" (as users and
// Explorer's "copy as path" write it) would swallow the arguments after it.
// No Windows path holds a double quote, so here a " only ever opens or
// closes quoting, and backslashes always stay as typed. Otherwise the C
// runtime's rules hold: arguments are separated by spaces and tabs outside
// quotes, "" makes an empty argument, and the program's name (the first
// argument) ends at the first space or tab outside quotes.
#ifndef DISCSIFT_CMDLINE_H
#define DISCSIFT_CMDLINE_H

#include <stddef.h>
#include <stdint.h>

enum CmdLineResult {
  CmdLineOk = 0,
  CmdLineOpenQuote,  // an argument still holds a quote: it is never closed
  CmdLineSurrogate,  // an argument holds a lone surrogate: no UTF-8 for it
  CmdLineTooLong,    // the arguments do not fit Buf or Argv
};

// Splits Line (UTF-16, NUL-terminated, as GetCommandLineW gives it) into
// UTF-8 arguments stored in Buf (BufLen bytes). Argv (room for MaxArgs
// pointers, the closing NULL included) gets the arguments and *Argc their
// count. On a refusal *Bad is the index of the argument at fault.
int SplitCommandLine(const uint16_t* Line, char* Buf, size_t BufLen, char** Argv, int MaxArgs,
                     int* Argc, int* Bad);

#endif
