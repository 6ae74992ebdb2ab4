// SPDX-License-Identifier: GPL-3.0-or-later
// Whose song a song folder holds. A folder of songs is often reused for
// several backups, and song numbers repeat across them: a folder whose
// SONG.VRx names another song than this image's record of that number
// belongs to another backup, and nothing of this image's song is written
// into it (song record, name file, event list, takes).
#ifndef DISCSIFT_SONGOWNER_H
#define DISCSIFT_SONGOWNER_H

// Before the song list writes song SongNum's record Record (NameAt: where
// its twelve name bytes lie) to RecordPath, in the folder of the output
// path OutFilePath: 1 when the folder's SONG.VRx holds other name bytes,
// after a WARNING naming both songs; the run is then incomplete. A folder
// without SONG.VRx, or one this run wrote already, is this image's.
// NameLost: the image's map marks some of the record's name bytes lost, so
// they cannot tell whose the folder is.
int RefuseSongFolder(const char* OutFilePath, const char* RecordPath, int SongNum,
                     const unsigned char* Record, unsigned int NameAt, int NameLost);
// Whether the song list refused the folder of song SongNum in this carve:
// the event lists and takes of that song are then not written.
int SongFolderRefused(int SongNum);
// Forgets the songs of an earlier image (at the start of a song list).
void ForgetSongFolders(void);

#endif
