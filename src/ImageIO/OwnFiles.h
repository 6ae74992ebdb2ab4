// SPDX-License-Identifier: GPL-3.0-or-later
// Files and folders under names the program chose itself: the song folders
// and every file in them, the take state and its tail, cd.hex and its map,
// the kept rescue image, its map and the map's temporary name, IMAGE.map,
// the report. Such a name is a root the user typed (the output path, or ""
// for the working folder; it may itself be a link: that is the user's
// choice) followed by components the program chose. An output folder may be
// shared, synced or unpacked from somebody else's archive, so none of those
// components is ever followed when it is a symbolic link (on Windows a
// reparse point), a file must be a regular file and a folder a folder, and
// nothing here waits on a FIFO or a device.
//
// Every function takes the whole path as the messages name it and RootLen,
// the length of its first part that the user typed. A component "." or ".."
// in the chosen part is refused: the program never chooses one.
#ifndef DISCSIFT_OWNFILES_H
#define DISCSIFT_OWNFILES_H

#include <stddef.h>
#include <stdio.h>

#include "NonPosix.h"

// What lies at a chosen name.
enum OwnKind {
  OwnMissing = 0,  // nothing: the name may be created
  OwnRegular,      // a regular file
  OwnFolder,       // a folder, not a link
  OwnOther,        // a link, a FIFO, a device, or a folder on the way that is
                   // a link or no folder: never written through
};
int OwnKindOf(const char* Path, size_t RootLen);

// Opens a regular file with an fopen Mode: "r" (and "rb", "r+b", "rb+"),
// "w" (created, or cut to nothing), "a" (created, or appended to), each with
// '+' and 'b' as fopen takes them ("b" matters on Windows only). NULL with
// errno set when it cannot be opened or is refused (ELOOP: a link at the
// name or on the way; ENOTDIR: no folder on the way; EISDIR, ENXIO: not a
// regular file; EINVAL: a "." or ".." component). A file that is refused
// is never cut.
FILE* OwnOpen(const char* Path, size_t RootLen, const char* Mode);
// Creates one folder: 0 when created; -1 with errno EEXIST when a folder
// (no link) is there already, ELOOP when a link is, any other errno when
// refused or failed.
int OwnMakeFolder(const char* Path, size_t RootLen);
// Removes a regular file: 0 when removed or when nothing is there; -1 with
// errno when something else is there (never removed) or removing failed.
int OwnRemove(const char* Path, size_t RootLen);
// Gives the regular file From the name To (both chosen, in one folder),
// replacing a regular file To; -1 with errno when To is anything else.
int OwnRename(const char* From, const char* To, size_t RootLen);
// The size of a regular file: 1, or 0 when it is missing or refused.
int OwnSizeOf(const char* Path, size_t RootLen, ImagePos* Size);
// 1 when a regular file is at the name and is read-only: on Windows its
// read-only attribute, elsewhere no write permission for anyone (files
// copied back from a CD). Such a file is left as it is even where the
// system would let the program write it (an administrator, root): the
// attribute is the user's to clear.
int OwnIsReadOnly(const char* Path, size_t RootLen);
// Cuts a regular file to Len bytes; 0 when done.
int OwnCut(const char* Path, size_t RootLen, ImagePos Len);
// Brings an open file's bytes, and the folder entry of a chosen name, to
// the disk (before a file that depends on them is changed); 0 when done.
int OwnSyncFile(FILE* f);
int OwnSyncFolderOf(const char* Path, size_t RootLen);

#endif
