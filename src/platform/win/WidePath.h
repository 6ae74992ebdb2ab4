// SPDX-License-Identifier: GPL-3.0-or-later
// Windows only: every path reaches the system through the wide functions,
// converted here from the program's UTF-8 (see WinPath.h for the rules).
#ifndef DISCSIFT_WIDEPATH_H
#define DISCSIFT_WIDEPATH_H
#ifdef _WIN32

#include <stddef.h>
#include <stdio.h>
#include <wchar.h>

struct WinOpenMode;

// Room for any wide path: the system's limit and a prefix.
#define WidePathLen 32800

// The wide path of Path into Out (WidePathLen units): 0, or -1 with errno
// (EILSEQ: no UTF-8; ENAMETOOLONG) and the system's last error set.
int WidePathOf(const char* Path, wchar_t* Out);

// fopen through the wide paths; never opens with CREATE_ALWAYS (see
// WinOpen.h).
FILE* WideOpen(const char* Path, const char* Mode);
// The stream of the file handle Handle, opened with the flags of *m for the
// fopen Mode: cut to nothing first when m says so. NULL with errno when the
// cut or the C runtime fails; the handle is closed then.
FILE* WideStreamOf(void* Handle, const WinOpenMode* m, const char* Mode);
// Gives the file Path the hidden attribute; 0 when it has it.
int WideHide(const char* Path);

#endif
#endif
