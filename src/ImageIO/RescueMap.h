// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue map of an image: which byte ranges of it were read from the
// disc and which were not, in GNU ddrescue's mapfile format, so that a
// rescue begun here can be continued with GNU ddrescue and the other way
// round. Status characters: '+' rescued, '-' unreadable, '?' not tried,
// '*' not trimmed, '/' not scraped. Only '+' holds the disc's bytes; the
// image holds zeros everywhere else.
#ifndef DISCSIFT_RESCUEMAP_H
#define DISCSIFT_RESCUEMAP_H

// Most ranges a map may hold; a map with more is refused when read.
#define MapMaxRanges 100000u

struct MapRange {
  unsigned long long Pos, Size;
  char Status;
};

// The map in memory: ranges in order, adjacent ones of one status joined.
void MapClear(void);
// Marks [Pos, Pos + Size) with Status, splitting and joining as needed;
// 0 when the map would need more than MapMaxRanges ranges (then unchanged).
int MapSet(unsigned long long Pos, unsigned long long Size, char Status);
unsigned int MapCount(void);
const MapRange* MapAt(unsigned int i);

// No map range may end past this (1 PiB): far past any disc, and far from
// wrapping when a range is rounded out to whole sectors.
#define MapAnyEnd (1ull << 50)

// Reads a mapfile beside a file the user named (a link, a FIFO or a device
// under its name is refused, never waited on); 1 when it was read, 0 (map
// cleared) when it cannot be opened, is not a mapfile, or has a range that
// ends past End.
int ReadRescueMap(const char* Path, unsigned long long End = MapAnyEnd);
// Writes the map in ddrescue's format (its current position and status
// line first) into Path.new, renamed over Path, neither of them followed
// when it is a link; 1 when written and closed.
int WriteRescueMap(const char* Path, unsigned long long CurrentPos, char CurrentStatus);

// Bytes in [From, To) that the map does not mark rescued (bytes it does
// not cover count as not rescued). 0 with no map.
unsigned long long LostBytes(unsigned long long From, unsigned long long To);
// Whether a map is loaded (read, or built with MapSet since MapClear).
int MapLoaded(void);
// The first range at or after From that is not rescued, clipped to From;
// 0 when there is none. For reports of what was lost.
int NextLost(unsigned long long From, MapRange* Lost);

#endif
