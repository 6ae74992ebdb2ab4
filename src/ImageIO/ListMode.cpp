// SPDX-License-Identifier: GPL-3.0-or-later
// The listing: a carve that writes nothing, its files counted.
#include "ListMode.h"

#include <stdlib.h>

#include "NonPosix.h"
#include "OutFiles.h"
#include "OwnFiles.h"
#include <string.h>

#ifdef _WIN32
#include <io.h>
#define NullDevice "NUL"
#else
#include <unistd.h>
#define NullDevice "/dev/null"
#endif

// Set to 1 by ListStart; nothing in this file sets it back to 0.
int ListMode;

// KindOf picks one of these from the What text given when a file is opened. KindOther files are
// never recorded, so their writes are not counted.
enum { KindRecord, KindName, KindEventList, KindTake, KindLost, KindOther };

// One entry per distinct path below the output root. Open is the stream that currently writes the
// path, or NULL once it is closed, so reopening the path adds to the same Bytes.
struct ListFile {
  char Name[160];  // below the output root
  unsigned char Kind;
  unsigned char CutShort, Continues, Joined;
  int Song;
  unsigned long long Bytes, Lost;
  FILE* Open;
};

// A backup holds at most 256 songs; its takes fill a CD.
#define ListCap 16384
// Entries are added in order of first open. Once ListCap entries exist, new paths get no entry and
// their writes go uncounted.
static ListFile Files[ListCap];
static unsigned int FileCount;
// Both tables are indexed by song number, 0 to 255, which matches the range SongOf accepts.
static unsigned char NoRecord[256];
static unsigned char Folders[256];
static char ModelName[64];
// Duplicate of the real standard output while stdout points at the null device. It is -1 before
// ListStart, and again once ListPrint has taken it over.
static int SavedStdout = -1;

// Flushing before the dup2 sends text already buffered to the console and not to the null device.
// If the redirection fails, the run stops with status 1 and does not mix console text into the
// listing.
void ListStart(void) {
  ListMode = 1;
  fflush(stdout);
  SavedStdout = dup(fileno(stdout));
  // The null device in place of standard output, through the one open of
  // paths that Windows gets in UTF-16 (appended to: a device is never cut).
  FILE* Null = OpenPath(NullDevice, "ab");
  if (SavedStdout < 0 || Null == NULL || dup2(fileno(Null), fileno(stdout)) < 0) {
    fprintf(stderr, "discsift: cannot hold back the console output\n");
    exit(1);
  }
  // After dup2, stdout's descriptor refers to the null device by itself, so the stream used to
  // open it can be closed.
  fclose(Null);
}

// Strips the length that OutputRootLen reports, then every leading slash or backslash. If that
// length is 3, "out//SONG3/x" becomes "SONG3/x".
static const char* Below(const char* Path) {
  Path += OutputRootLen(Path);
  while (*Path == '/' || *Path == '\\') Path++;  // the name files' paths hold the separator twice
  return Path;
}

// The song number of a path SONGn/..., -1 for any other.
static int SongOf(const char* Rel) {
  // "SONG12/take" gives 12. "SONG12" without a slash gives -1, which is why the folder calls
  // append '/' first.
  if (strncmp(Rel, "SONG", 4) != 0) return -1;
  char* End;
  long n = strtol(Rel + 4, &End, 10);
  return *End == '/' && n >= 0 && n < 256 ? (int)n : -1;
}

// A linear scan from the newest entry; entries are matched by their path below the root.
static ListFile* Find(const char* Path) {
  const char* Rel = Below(Path);
  for (unsigned int i = FileCount; i-- > 0;)
    if (strcmp(Files[i].Name, Rel) == 0) return &Files[i];
  return NULL;
}

// Matched by prefix, in this order. Only the exact text "TAKE output file" counts as a take.
static int KindOf(const char* What) {
  if (strncmp(What, "SONG", 4) == 0) return KindRecord;
  if (strncmp(What, "NAME", 4) == 0) return KindName;
  if (strncmp(What, "EVENTLST", 8) == 0) return KindEventList;
  if (strcmp(What, "TAKE output file") == 0) return KindTake;
  if (strncmp(What, "LOST", 4) == 0) return KindLost;
  return KindOther;
}

// Writers get a real stream to the null device, so their code stays unchanged while only byte
// counts are kept. A failed open returns NULL and tracks nothing.
FILE* ListOpen(const char* Path, const char* What) {
  FILE* f = OpenPath(NullDevice, "ab");
  if (f != NULL) ListTrack(f, Path, What);
  return f;
}

// The entry tracked most recently. ByStream tries it first, so repeated writes to one stream skip
// the scan.
static ListFile* LastStream;

void ListTrack(FILE* f, const char* Path, const char* What) {
  const int Kind = KindOf(What);
  if (Kind == KindOther) return;  // the take state
  ListFile* e = Find(Path);
  // When the table is full, e stays NULL. The stream is then untracked and LastStream becomes
  // NULL.
  if (e == NULL && FileCount < ListCap) {
    e = &Files[FileCount++];
    memset(e, 0, sizeof *e);
    snprintf(e->Name, sizeof e->Name, "%s", Below(Path));
    e->Kind = (unsigned char)Kind;
    e->Song = SongOf(e->Name);
  }
  if (e != NULL) e->Open = f;
  LastStream = e;
}

// ListClosed clears Open, so a stream address reused by a later open matches only the entry that
// tracks it now.
static ListFile* ByStream(FILE* f) {
  if (LastStream != NULL && LastStream->Open == f) return LastStream;
  for (unsigned int i = FileCount; i-- > 0;)
    if (Files[i].Open == f) return &Files[i];
  return NULL;
}

// Writes to streams with no entry, such as the take state or files opened after the table filled,
// are ignored.
void ListWrote(FILE* f, size_t Len) {
  ListFile* e = ByStream(f);
  if (e != NULL) e->Bytes += Len;
}

void ListClosed(FILE* f) {
  ListFile* e = ByStream(f);
  if (e != NULL) e->Open = NULL;
  if (e == LastStream) LastStream = NULL;
}

// A folder path may arrive with or without a trailing slash. "SONG5/" parses as it is, and "SONG5"
// is retried as "SONG5/".
void ListMadeFolder(const char* Path) {
  const int n = SongOf(Below(Path));
  if (n < 0) {
    char Slash[PathBufLen];
    snprintf(Slash, sizeof Slash, "%s/", Below(Path));
    const int m = SongOf(Slash);
    if (m >= 0) Folders[m] = 1;
    return;
  }
  Folders[n] = 1;
}

// The appended slash lets "SONG5" parse. "SONG5/" becomes "SONG5//" and still gives 5, because
// strtol stops at the first slash.
int ListFolderMade(const char* Path) {
  char Slash[PathBufLen];
  snprintf(Slash, sizeof Slash, "%s/", Below(Path));
  const int n = SongOf(Slash);
  return n >= 0 && Folders[n];
}

// This and the three marks below apply only to paths already tracked; for other paths they do
// nothing.
void ListDamaged(const char* Path, unsigned long long LostBytes) {
  ListFile* e = Find(Path);
  if (e != NULL) e->Lost += LostBytes;
}

void ListCutShort(const char* Path) {
  ListFile* e = Find(Path);
  if (e != NULL) e->CutShort = 1;
}

void ListContinues(const char* Path) {
  ListFile* e = Find(Path);
  if (e != NULL) e->Continues = 1;
}

void ListJoined(const char* Path) {
  ListFile* e = Find(Path);
  if (e != NULL) e->Joined = 1;
}

void ListNoRecord(int SongNum) {
  if (SongNum >= 0 && SongNum < 256) NoRecord[SongNum] = 1;
}

void ListModel(const char* Message) {
  // "Found a Roland 1680 backup file\n": the name between.
  const char* From = strncmp(Message, "Found a ", 8) == 0 ? Message + 8 : Message;
  const char* To = strstr(From, " backup file");
  size_t n = To != NULL ? (size_t)(To - From) : strcspn(From, "\n");
  if (n >= sizeof ModelName) n = sizeof ModelName - 1;
  memcpy(ModelName, From, n);
  ModelName[n] = 0;
}

// A name as a field: control bytes, the backslash and bytes past 0x7e as \xHH.
static void PutName(FILE* f, const char* s) {
  for (; *s != 0; s++) {
    const unsigned char c = (unsigned char)*s;
    // Escaping keeps each record on one tab-separated line. A tab becomes \x09, and a backslash
    // becomes \x5c, so every backslash in the output starts an escape.
    if (c < 0x20 || c >= 0x7f || c == '\\')
      fprintf(f, "\\x%02x", c);
    else
      fputc(c, f);
  }
}

// Each set mark is added as one more tab field. Joined is not printed here; only ListReport shows
// it.
static void PutMarks(FILE* f, const ListFile* e) {
  if (e->Lost) fprintf(f, "\tdamaged %llu", e->Lost);
  if (e->CutShort) fputs("\tcut-short", f);
  if (e->Continues) fputs("\tcontinues", f);
}

static const char* FileOf(const char* Rel) {
  const char* Slash = strrchr(Rel, '/');
  return Slash != NULL ? Slash + 1 : Rel;
}

// Writes to the saved real stdout. Clearing SavedStdout makes any later call print nothing.
void ListPrint(void) {
  fflush(stdout);
  if (SavedStdout < 0) return;
  FILE* Out = fdopen(SavedStdout, "w");
  if (Out == NULL) return;
  SavedStdout = -1;
  unsigned int Songs = 0, Lists = 0, Takes = 0;
  unsigned long long Bytes = 0;
  if (ModelName[0] != 0) fprintf(Out, "model\t%s\n", ModelName);
  for (int n = 0; n < 256; n++) {
    const ListFile* Name = NULL;
    int Record = 0;
    for (unsigned int i = 0; i < FileCount; i++) {
      if (Files[i].Song != n) continue;
      if (Files[i].Kind == KindRecord) Record = 1;
      if (Files[i].Kind == KindName) Name = &Files[i];
    }
    // A song is listed when it has a record file or was marked missing. It gets one song line,
    // then its event lists, then its takes.
    if (!Record && !NoRecord[n]) continue;
    Songs++;
    fprintf(Out, "song\t%d\t", n);
    if (Name != NULL) {
      char Text[160];
      snprintf(Text, sizeof Text, "%s", FileOf(Name->Name));
      const size_t Len = strlen(Text);
      // "SONG3/Intro.txt" is shown as "Intro".
      if (Len >= 4 && strcmp(Text + Len - 4, ".txt") == 0) Text[Len - 4] = 0;
      PutName(Out, Text);
    }
    fprintf(Out, "\t%s\n", Record ? "record" : "no-record");
    for (unsigned int i = 0; i < FileCount; i++) {
      const ListFile* e = &Files[i];
      if (e->Song != n || e->Kind != KindEventList) continue;
      Lists++;
      fprintf(Out, "eventlist\t%d\t%llu", n, e->Bytes);
      PutMarks(Out, e);
      fputc('\n', Out);
    }
    for (unsigned int i = 0; i < FileCount; i++) {
      const ListFile* e = &Files[i];
      if (e->Song != n || e->Kind != KindTake) continue;
      Takes++;
      Bytes += e->Bytes;  // the summary's bytes: those of the takes
      fprintf(Out, "take\t%d\t", n);
      PutName(Out, FileOf(e->Name));
      fprintf(Out, "\t%llu", e->Bytes);
      PutMarks(Out, e);
      fputc('\n', Out);
    }
  }
  // Lost files come after all songs, whatever folder they sit in.
  for (unsigned int i = 0; i < FileCount; i++) {
    const ListFile* e = &Files[i];
    if (e->Kind != KindLost) continue;
    fputs("lost\t", Out);
    PutName(Out, FileOf(e->Name));
    fprintf(Out, "\t%llu\n", e->Bytes);
  }
  // Fields: songs, event lists, takes, and bytes of takes only.
  fprintf(Out, "total\t%u\t%u\t%u\t%llu\n", Songs, Lists, Takes, Bytes);
  fflush(Out);
}

// Leaves ListMode and SavedStdout as they are. Streams still open lose their entries, so later
// writes to them go uncounted.
void ListForget(void) {
  FileCount = 0;
  LastStream = NULL;
  memset(NoRecord, 0, sizeof NoRecord);
  memset(Folders, 0, sizeof Folders);
  ModelName[0] = 0;
}

const char* ListModelName(void) { return ModelName; }

static void ReportFile(FILE* f, const char* Root, const ListFile* e) {
  char Path[PathBufLen];
  snprintf(Path, sizeof Path, "%s%s", Root, e->Name);
  ImagePos Size = 0;
  // The current size is shown only when OwnSizeOf returns 1.
  const int Known = OwnSizeOf(Path, strlen(Root), &Size) == 1;
  fputs("  ", f);
  PutName(f, e->Name);
  fprintf(f, ": %llu bytes written", e->Bytes);
  if (Known) fprintf(f, ", %llu bytes now", (unsigned long long)Size);
  if (e->Lost) fprintf(f, "; damaged: %llu unreadable bytes zero-filled", e->Lost);
  if (e->CutShort) fputs("; cut short by the end of the image", f);
  if (e->Continues) fputs("; waits for the next disc of the backup", f);
  if (e->Joined) fputs("; joined with its part from another disc", f);
  fputc('\n', f);
}

// Unlike ListPrint, any file under a song makes it appear, and every one of its files is reported.
// Files outside SONGn folders follow all the songs.
void ListReport(FILE* f, const char* Root) {
  if (ModelName[0] != 0) fprintf(f, "model: %s\n", ModelName);
  for (int n = 0; n < 256; n++) {
    const ListFile* Name = NULL;
    int Any = 0;
    for (unsigned int i = 0; i < FileCount; i++) {
      if (Files[i].Song != n) continue;
      Any = 1;
      if (Files[i].Kind == KindName) Name = &Files[i];
    }
    if (!Any && !NoRecord[n]) continue;
    fprintf(f, "song %d", n);
    if (Name != NULL) {
      char Text[160];
      snprintf(Text, sizeof Text, "%s", FileOf(Name->Name));
      const size_t Len = strlen(Text);
      if (Len >= 4 && strcmp(Text + Len - 4, ".txt") == 0) Text[Len - 4] = 0;
      fputs(" ", f);
      PutName(f, Text);
    }
    fputs(NoRecord[n] ? ": missing from the song list\n" : "\n", f);
    for (unsigned int i = 0; i < FileCount; i++)
      if (Files[i].Song == n) ReportFile(f, Root, &Files[i]);
  }
  for (unsigned int i = 0; i < FileCount; i++)
    if (Files[i].Song < 0) ReportFile(f, Root, &Files[i]);
  if (FileCount == 0) fputs("nothing written\n", f);
}
