// SPDX-License-Identifier: GPL-3.0-or-later
// What a damaged image lost: the rescue map beside the image (IMAGE.map,
// GNU ddrescue's mapfile) says which of its bytes were never read from the
// disc; the carve names every file that holds such bytes, the lost ranges
// that no file holds or that may have hidden a header, and the files that
// the end of the image cut short.
#ifndef DISCSIFT_DAMAGE_H
#define DISCSIFT_DAMAGE_H

// Reads the map of the image ImageName (ImageName + ".map") when there is
// one, and says on standard output what it marks as not rescued. Without a
// map nothing is printed and the carve goes on as for a sound image.
void OpenDamageMap(const char* ImageName, unsigned long long ImageSize);

// After a file is written from the image bytes [From, From + Len): a
// WARNING naming it when the map marks some of them as not rescued. Kind
// names what it is: "song record", "event list", "take".
void CheckCarvedFile(const char* Kind, const char* Name, unsigned long long From,
                     unsigned long long Len);

// Image bytes [From, From + Len) that a file holds already (a take part
// that an earlier run wrote): no carved file's bytes are lost.
void NoteHeldBytes(unsigned long long From, unsigned long long Len);

// The bytes of [From, From + Len) that the image's map marks lost (0
// without a readable map), before a file is written from them.
unsigned long long MapLostBytes(unsigned long long From, unsigned long long Len);

// A file that the end of the image cut short (its own WARNING is printed
// by the extractor).
void NoteCutShort(void);
// A take that the end of the image cut short, Held bytes of it written:
// its WARNING, and NoteCutShort.
void TakeCutShort(const char* Name, unsigned long long Held);

// After the extractors of a recognised image: one WARNING per lost range
// that no carved file holds (wholly or in part), or that covers bytes of a
// take or event-list header at a scan position: a take whose header was
// lost is missing, and one whose end signature was lost runs on into the
// next.
void ReportLostRanges(unsigned int VsType);

// The next lost stretch [*A, *B) at or after From that covers bytes of a
// header at a scan position, *H the first such position; 0 when none, or
// when no map marks anything lost.
int NextLostHeader(unsigned int VsType, unsigned long long From, unsigned long long* A, unsigned long long* B,
                   unsigned long long* H);
// Bytes of [From, To) that carved files hold (kept only when the map marks
// anything lost).
unsigned long long HeldByCarvedFiles(unsigned long long From, unsigned long long To);

// The last lines of the carve, when anything was lost: the image was
// damaged (naming its map) or cut short, or its map could not be read.
void CloseDamageReport(const char* ImageName);

#endif
