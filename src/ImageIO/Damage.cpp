// SPDX-License-Identifier: GPL-3.0-or-later
// The damage report of a carve: the image's rescue map, the files that hold
// bytes it does not mark rescued, and the lost ranges no file accounts for.
#include "Damage.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "NonPosix.h"
#include "OutFiles.h"
#include "ImageFormats.h"
#include "OwnFiles.h"
#include "OwnPath.h"
#include "RescueMap.h"
#include "RunStatus.h"
#include "include.h"

// What became of the map of the image being carved.
// NoDataOnly: no map, but sectors of a container's image that hold no data.
enum { NoMap, MapRead, MapUnreadable, NoDataOnly };
static int MapState = NoMap;
static char MapName[PathBufLen];
// More than any disc holds past what a rescue cut short had written.
#define MapPastImage (1ull << 30)
// The image and the map may end in different places: a rescue that could
// not read the last sectors of the disc leaves its image shorter than the
// map. What the map marks lost past the end of the image is lost too.
static ImagePos ReportEnd;     // the end of the image or of the map, whichever is later
static ImagePos LostBytesAll;  // bytes up to ReportEnd the map does not mark rescued
static unsigned int LostRuns;  // stretches of them
static unsigned int DamagedFiles, CutShortFiles;

// The image bytes held by carved files, as sorted, disjoint extents: a
// lost range outside them is in no carved file. They are kept only when
// the map marks bytes lost; a carve with more files than fit reports some
// of their bytes as in no file.
#define MaxExtents 65536u
struct Extent {
  ImagePos From, To;
};
static Extent Extents[MaxExtents];
static unsigned int ExtentCount;

// Index of the first extent that ends at or after Pos (ExtentCount when none).
static unsigned int FirstExtentReaching(ImagePos Pos) {
  unsigned int Lo = 0, Hi = ExtentCount;
  while (Lo < Hi) {
    unsigned int Mid = Lo + (Hi - Lo) / 2;
    if (Extents[Mid].To < Pos)
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  return Lo;
}

static void AddExtent(ImagePos From, ImagePos To) {
  // Extents i to j - 1 touch or overlap [From, To).
  const unsigned int i = FirstExtentReaching(From);
  unsigned int j = i;
  while (j < ExtentCount && Extents[j].From <= To) j++;
  if (j > i) {  // they become one
    if (Extents[i].From < From) From = Extents[i].From;
    if (Extents[j - 1].To > To) To = Extents[j - 1].To;
    memmove(&Extents[i + 1], &Extents[j], (ExtentCount - j) * sizeof(Extent));
    ExtentCount -= j - i - 1;
  } else {
    if (ExtentCount == MaxExtents) return;
    memmove(&Extents[i + 1], &Extents[i], (ExtentCount - i) * sizeof(Extent));
    ExtentCount++;
  }
  Extents[i].From = From;
  Extents[i].To = To;
}

// Carved files are kept when anything was lost: a lost take header leaves
// audio that no file holds, and only the extents tell it from a carved take's.
static int KeepAllFiles(void);

// Bytes of [From, To) that some damaged file holds.
static ImagePos HeldBytes(ImagePos From, ImagePos To) {
  ImagePos Held = 0;
  for (unsigned int i = FirstExtentReaching(From); i < ExtentCount && Extents[i].From < To; i++) {
    const ImagePos A = Extents[i].From > From ? Extents[i].From : From;
    const ImagePos B = Extents[i].To < To ? Extents[i].To : To;
    if (B > A) Held += B - A;
  }
  return Held;
}

static ImagePos MapEnd(void) {
  const unsigned int n = MapCount();
  return n == 0 ? 0 : MapAt(n - 1)->Pos + MapAt(n - 1)->Size;
}

// The first lost range at or after From, as [*A, *B); image bytes past the
// end of the map count as lost, as they do for LostBytes.
static int FirstLost(ImagePos From, ImagePos* A, ImagePos* B) {
  MapRange r;
  if (NextLost(From, &r)) {
    *A = r.Pos;
    *B = r.Pos + r.Size;
  } else {
    *A = From > MapEnd() ? From : MapEnd();
    *B = ReportEnd;
  }
  if (*A >= ReportEnd) return 0;
  if (*B > ReportEnd) *B = ReportEnd;
  return 1;
}

// The next stretch of lost image bytes at or after From, ranges of
// different statuses that touch joined into one.
static int NextLostStretch(ImagePos From, ImagePos* A, ImagePos* B) {
  if (!FirstLost(From, A, B)) return 0;
  ImagePos A2, B2;
  while (*B < ReportEnd && FirstLost(*B, &A2, &B2) && A2 == *B) *B = B2;
  return 1;
}

// "1 file" or "2 files".
static const char* Plural(unsigned long long n, const char* One, const char* Many) {
  return n == 1 ? One : Many;
}

static void SayMapUnreadable(const char* Reason) {
  printf("Rescue map %s cannot be read: the image is carved without it, and damage cannot be ruled out\n",
         MapName);
  fflush(stdout);
  fprintf(stderr, "discsift: cannot read %s: %s\n", MapName, Reason);
  MapState = MapUnreadable;
  NoteRunStatus(RunIncomplete);
}

void OpenDamageMap(const char* ImageName, unsigned long long Size) {
  MapClear();
  MapState = NoMap;
  ReportEnd = Size;
  LostBytesAll = 0;
  LostRuns = 0;
  DamagedFiles = CutShortFiles = 0;
  ExtentCount = 0;

  const int n = snprintf(MapName, sizeof MapName, "%s.map", ImageName);
  if (n < 0 || n >= (int)sizeof MapName) return;  // no such file can be opened either
  // A link, a FIFO or a device of that name is refused, never waited on.
  FILE* f = OwnOpen(MapName, FolderLenOf(MapName), "r");
  const int HaveMap = f != NULL;
  if (f == NULL && errno != ENOENT) {
    SayMapUnreadable(errno == EISDIR                    ? "it is a folder"
                     : errno == ELOOP || errno == ENXIO ? "it is a link, a FIFO or a device"
                                                        : strerror(errno));
    return;
  }
  if (f != NULL) {
    fclose(f);
    // A range that ends far past the image tells of another disc's map.
    if (!ReadRescueMap(MapName, Size + MapPastImage)) {
      SayMapUnreadable("not a GNU ddrescue mapfile of this image (or one of more than 100000 ranges)");
      return;
    }
  }
  // A container's map speaks of its raw sectors, and its sectors without
  // data are lost even where no map says so.
  if (!ImageViewMap(HaveMap)) {
    if (HaveMap) SayMapUnreadable("its lost sectors need more than 100000 ranges");
    return;
  }
  MapState = HaveMap ? MapRead : NoDataOnly;
  if (MapEnd() > ReportEnd) ReportEnd = MapEnd();

  ImagePos A, B;
  for (ImagePos Pos = 0; NextLostStretch(Pos, &A, &B); Pos = B) {
    LostBytesAll += B - A;
    LostRuns++;
  }
  if (LostBytesAll == 0) {
    printf("Rescue map %s: every byte of the image was rescued\n", MapName);
    return;
  }
  if (MapState == NoDataOnly)
    printf("%llu bytes in %u %s of the image lie in sectors that hold no data and are zero-filled\n", LostBytesAll,
           LostRuns, Plural(LostRuns, "range", "ranges"));
  else
    printf("Rescue map %s: %llu bytes in %u %s were not rescued\n", MapName, LostBytesAll, LostRuns,
           Plural(LostRuns, "range", "ranges"));
  NoteRunStatus(RunIncomplete);
}

void CheckCarvedFile(const char* Kind, const char* Name, unsigned long long From,
                     unsigned long long Len) {
  const ImagePos Bad = BadEdcBytes(From, From + Len);
  if (Bad != 0) {
    printf("WARNING: damaged %s %s: %llu of its %llu bytes lie in sectors whose EDC does not match, carved as read\n",
           Kind, Name, Bad, Len);
    Tally.BadEdcFiles++;
    NoteRunStatus(RunIncomplete);
  }
  if ((MapState != MapRead && MapState != NoDataOnly) || Len == 0) return;
  const ImagePos Lost = LostBytes(From, From + Len);
  if (Lost == 0) {
    if (KeepAllFiles()) AddExtent(From, From + Len);
    return;
  }
  printf("WARNING: damaged %s %s: %llu of its %llu bytes were unreadable and are zero-filled\n", Kind, Name,
         Lost, Len);
  AddExtent(From, From + Len);
  DamagedFiles++;
  Tally.DamagedFiles++;
  Tally.LostBytes += Lost;
  NoteRunStatus(RunIncomplete);
}

void NoteHeldBytes(unsigned long long From, unsigned long long Len) {
  if (KeepAllFiles() && Len != 0) AddExtent(From, From + Len);
}

unsigned long long MapLostBytes(unsigned long long From, unsigned long long Len) {
  if (MapState != MapRead || Len == 0) return 0;
  return LostBytes(From, From + Len);
}

void NoteCutShort(void) {
  CutShortFiles++;
  Tally.CutShort++;
  NoteRunStatus(RunIncomplete);
}

void TakeCutShort(const char* Name, unsigned long long Held) {
  if (Held == 0)
    printf("WARNING: the image ends before the audio of this take: %s is empty\n", Name);
  else
    printf("WARNING: the image ends inside this take: %s holds only its first %llu bytes\n", Name, Held);
  NoteCutShort();
}

static int KeepAllFiles(void) { return MapState == MapRead && LostBytesAll != 0; }

// Whether [A, B) takes in a byte of a header on the scan grid: from its
// song-number byte (Back bytes before the scan position) to the end of
// the event-list length field or the take header (Span bytes after it).
// Past the end of the image the scan never looked, so a header there is
// lost whole. *At is the first such scan position.
static int CoversHeader(ImagePos A, ImagePos B, ImagePos Start, ImagePos Back, ImagePos Span, ImagePos* At) {
  // The first scan position whose header bytes end after A.
  const ImagePos H = A + 1 <= Start + Span ? Start : Start + (A + 1 - Span - Start + ScanStep - 1) / ScanStep * ScanStep;
  *At = H;
  return H < ReportEnd && H - Back < B;
}

// A header's bytes end with the take header's 48, or with the event list's length field.
static ImagePos HeaderSpan(const VsModel* m) {
  return m->EventListLengthAt + 4 > 48 ? m->EventListLengthAt + 4 : 48;
}

int NextLostHeader(unsigned int VsType, ImagePos From, ImagePos* A, ImagePos* B, ImagePos* H) {
  const VsModel* m = ModelOf(VsType);
  if (m == NULL || !KeepAllFiles()) return 0;
  while (NextLostStretch(From, A, B)) {
    if (CoversHeader(*A, *B, m->ScanStart, m->SongByteBack, HeaderSpan(m), H)) return 1;
    From = *B;
  }
  return 0;
}

ImagePos HeldByCarvedFiles(ImagePos From, ImagePos To) { return HeldBytes(From, To); }

void ReportLostRanges(unsigned int VsType) {
  if ((MapState != MapRead && MapState != NoDataOnly) || LostBytesAll == 0) return;
  const VsModel* m = ModelOf(VsType);
  if (m == NULL) return;
  const ImagePos Start = m->ScanStart, Back = m->SongByteBack, Span = HeaderSpan(m);
  int First = 1;
  ImagePos A, B;
  for (ImagePos Pos = 0; NextLostStretch(Pos, &A, &B); Pos = B) {
    const ImagePos Loose = (B - A) - HeldBytes(A, B);
    ImagePos At;
    const int Header = CoversHeader(A, B, Start, Back, Span, &At);
    if (Loose == 0 && !Header) continue;  // the warnings of its files said it all

    char Where[200];
    const ImagePos S1 = A / 2048, S2 = (B - 1) / 2048;
    if (S1 == S2)
      snprintf(Where, sizeof Where, "sector %llu", S1);
    else
      snprintf(Where, sizeof Where, "sectors %llu to %llu", S1, S2);
    char Loss[200] = "";
    if (Loose == B - A)
      snprintf(Loss, sizeof Loss, "no carved file holds them");
    else if (Loose != 0)
      snprintf(Loss, sizeof Loss, "no carved file holds %llu of them", Loose);
    // The scan leaves the progress line on the screen without a line end.
    printf("%sWARNING: bytes 0x%09llx to 0x%09llx (%s) were not rescued: %s%s%s\n", First ? "\n" : "",
           A, B - 1, Where, Loss, Loose != 0 && Header ? "; " : "",
           Header ? "a take or event-list header may have been lost there" : "");
    First = 0;
  }
}

void CloseDamageReport(const char* ImageName) {
  if (MapState == MapUnreadable)
    printf("WARNING: the map %s could not be read, so damage to the image %s cannot be ruled out\n", MapName,
           ImageName);
  if (MapState == NoDataOnly && LostBytesAll != 0)
    printf("WARNING: the image %s is damaged: %llu bytes lie in sectors that hold no data; ", ImageName, LostBytesAll);
  if (MapState == MapRead && LostBytesAll != 0)
    printf("WARNING: the image %s is damaged: its map %s marks %llu bytes as not rescued; ", ImageName, MapName,
           LostBytesAll);
  if ((MapState == MapRead || MapState == NoDataOnly) && LostBytesAll != 0) {
    if (DamagedFiles == 0)
      printf("no carved file holds any of them\n");
    else
      printf("%u carved %s\n", DamagedFiles, Plural(DamagedFiles, "file holds some of them", "files hold some of them"));
  }
  if (CutShortFiles != 0)
    printf("WARNING: the image %s ends too soon: %u carved %s cut short\n", ImageName, CutShortFiles,
           Plural(CutShortFiles, "file is", "files are"));
}
