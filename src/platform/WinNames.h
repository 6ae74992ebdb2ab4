// SPDX-License-Identifier: GPL-3.0-or-later
// Names Windows gives special meaning. A song name from the image becomes
// a file name: its bytes 0x80 to 0xFF are read as Windows-1252 whatever the
// system's code page, so one backup gives the same names on every system,
// and a name that is a device's (CON, AUX, COM1...) gets a "_" in front, or
// the name file would be written to the device. Plain code for any system:
// the Windows program uses it, the tests run it everywhere.
#ifndef DISCSIFT_WINNAMES_H
#define DISCSIFT_WINNAMES_H

#include <stddef.h>

// Room for the file name of a 12-byte name: 3 UTF-8 bytes a byte, the "_"
// and the NUL.
#define WinNameLen 40

// The character of byte B (0x80 to 0xFF) in Windows-1252; '_' for the five
// bytes it leaves unassigned.
unsigned int Cp1252(unsigned char B);

// Whether Name (UTF-8, Len bytes) is a device's name, in any case: CON, PRN,
// AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM or LPT with a superscript 1, 2
// or 3.
int IsDeviceName(const char* Name, size_t Len);

// Name (raw bytes) as Windows-1252 in UTF-8, into Out (WinNameLen bytes):
// the first 12 bytes at most.
void WinText1252(const char* Name, char* Out);

// The file name for the cleaned name Name (its raw bytes) in Out (WinNameLen
// bytes): Windows-1252 into UTF-8, with "_" in front of a device's name.
void WinFileName(const char* Name, char* Out);

#endif
