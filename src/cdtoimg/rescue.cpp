// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue of a damaged disc, in GNU ddrescue's order of work, so that a
// bad area costs a few failing READs only after every readable sector is in:
//
//   pass 1  the disc chunk by chunk; a chunk that fails is zero-filled at
//           its place and skipped (map '*');
//   pass 2  the sectors of the skipped chunks one by one ('+' or '-');
//   pass 3  each sector still unreadable once more.
//
// A healthy disc is read by pass 1 alone, with exactly the requests of a
// plain rip. The map of the rescue (RescueMap) is kept in memory as it goes;
// when sectors stay unread the image is kept under a name of the disc's own,
// rescue-XXXXXXXX.hex (XXXXXXXX: a hash of its TOC), with the map beside it,
// and a later rip of the same disc goes on from there.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "Console.h"
#include "OwnFiles.h"
#include "OwnPath.h"
#include "RescueMap.h"
#include "RunStatus.h"
#include "drive.h"
#include "rescue.h"

RipReport LastRip;

// Time-out of every command once the disc has shown damage: longer than a
// drive's own retries on a bad sector (10 to 60 seconds), far shorter than
// the 30 hours of a plain rip. A command that times out counts as a failing
// read of its sectors.
#define RESCUE_TIME_OUT 60u
// Retries of a sector that failed in pass 2: at most three failing READs per
// unreadable sector (its chunk's, pass 2's, one retry) plus those of the
// skipped chunks.
#define RETRY_PASSES 1
// TEST UNIT READY after a READ that was not carried out: when none of these
// is carried out either, the drive is gone.
#define PROBE_TRIES 2
// A drive that reports it is becoming ready is waited for, up to 10 s.
#define READY_WAITS 20
#define READY_PAUSE_MS 500
// Unreadable ranges listed after the rip; the map holds them all.
#define LISTED_RANGES 40
// Rescued sectors of a kept image re-read to tell that it holds this disc.
#define VERIFY_SECTORS 4
// rescue-XXXXXXXX.hex, then rescue-XXXXXXXX-2.hex ... for other discs with
// the same TOC.
#define KEPT_NAMES 99

enum { ReadGood, ReadFailed, ReadStop };
enum { StopNone, StopDriveGone, StopNoMedium, StopMediumChanged, StopWriteFailed, StopInterrupted, StopMapFull };

// The state of one rescue.
struct Rescue {
  HANDLE hVolume;
  FILE* file_ptr;
  const char* FileName;            // its name, for the reason of a failed write
  unsigned long long FilePos;      // where the stream stands; ~0 when not known
  unsigned int n_sectors;          // on the disc
  unsigned int n_sectors_to_read;  // per chunk
  int Damaged;                     // a command failed: the rescue time-out holds
  int Stop;                        // why the rescue was cut short
  int LineOpen;                    // a progress line waits for its line end
  char Pass;                       // ddrescue's status of the current pass
  unsigned long long CurrentPos;   // the last position read
};

static unsigned long long at(unsigned int lba) { return (unsigned long long)lba * SECTOR_SIZE; }

static int seek_to(FILE* f, unsigned long long Pos) {
#ifdef _WIN32
  return _fseeki64(f, (long long)Pos, SEEK_SET);
#else
  return fseeko(f, (off_t)Pos, SEEK_SET);
#endif
}

// The size of the file; the stream then stands at its end.
static unsigned long long file_end(FILE* f) {
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return 0;
  return (unsigned long long)_ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return 0;
  return (unsigned long long)ftello(f);
#endif
}

// Ends a progress line before a message (on a terminal, the last one held
// back is drawn first).
static void end_line(Rescue* r) {
  if (r->LineOpen) {
    ShowProgress();
    printf("\n");
  }
  r->LineOpen = 0;
}

// The rip's progress line, composed by snprintf into Line (Len its result);
// on a terminal the console draws a few a second.
static void progress(Rescue* r, const char* Line, int Len) {
  PrintProgressLine(Line, Len > 0 ? (unsigned int)Len : 0);
  r->LineOpen = 1;
}

static void stop_rip(Rescue* r, int Why, const char* Reason) {
  end_line(r);
  if (Reason != NULL) printf("%s", Reason);
  printf("Aborting process.\n");
  r->Stop = Why;
}

// A failed write of the image: the rip stops, with the system's reason.
static void stop_on_write(Rescue* r, const char* Name, int Err) {
  stop_rip(r, StopWriteFailed, "Write file error!\n");
  SayReason("write", Name, Err);
  NoteRunStatus(RunWriteFailed);
}

static void mark(Rescue* r, unsigned int lba, unsigned int n, char Status) {
  if (MapSet(at(lba), at(n), Status)) return;
  stop_rip(r, StopMapFull, "Too many unreadable areas to keep track of.\n");
}

// The first stretch of sectors [A, B) at or after From whose map status is
// one of Statuses (a sector partly in such a range counts).
static int next_stretch(const Rescue* r, unsigned int From, const char* Statuses, unsigned int& A,
                        unsigned int& B) {
  unsigned int Lo = 0, Hi = MapCount();
  while (Lo < Hi) {  // the first range that ends after From
    unsigned int Mid = Lo + (Hi - Lo) / 2;
    const MapRange* m = MapAt(Mid);
    if (m->Pos + m->Size <= at(From))
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  for (unsigned int i = Lo; i < MapCount(); i++) {
    const MapRange* m = MapAt(i);
    if (strchr(Statuses, m->Status) == NULL) continue;
    unsigned long long First = m->Pos / SECTOR_SIZE;
    unsigned long long End = (m->Pos + m->Size + SECTOR_SIZE - 1) / SECTOR_SIZE;
    if (First >= r->n_sectors) return 0;
    A = First > From ? (unsigned int)First : From;
    B = End < r->n_sectors ? (unsigned int)End : r->n_sectors;
    return 1;
  }
  return 0;
}

static unsigned int count_sectors(const Rescue* r, const char* Statuses) {
  unsigned int n = 0, From = 0, A, B;
  while (From < r->n_sectors && next_stretch(r, From, Statuses, A, B)) {
    n += B - A;
    From = B;
  }
  return n;
}

// The disc was taken out or changed: never mix two discs in one image.
static int stop_on_disc(Rescue* r, CommandOutcome outcome) {
  end_line(r);
  disp_sense();
  stop_rip(r, outcome == CmdNoMedium ? StopNoMedium : StopMediumChanged,
           outcome == CmdNoMedium ? "There is no disc in the drive any more.\n"
                                  : "The disc in the drive was changed.\n");
  return ReadStop;
}

// After a READ that was not carried out: does the drive still answer?
static int probe_drive(Rescue* r, int SayFailed) {
  for (int tries = 0; tries < PROBE_TRIES; tries++) {
    if (Interrupted) return ReadFailed;  // the next command is not sent
    CommandOutcome outcome = judge_command(test_unit_ready(r->hVolume));
    if (outcome == CmdNotCarriedOut) continue;
    if (outcome == CmdNoMedium || outcome == CmdMediumChanged) return stop_on_disc(r, outcome);
    return ReadFailed;  // it answers: the READ failed on the disc
  }
  end_line(r);
  if (SayFailed) printf("DeviceIOControl returned with failed status.\n");
  stop_rip(r, StopDriveGone, "The drive does not answer any more.\n");
  return ReadStop;
}

// READ(10) of n sectors from LBA into data_buf: ReadGood; ReadFailed when
// the disc did not deliver them (they count as unreadable); ReadStop when
// the rip must end (r->Stop says why). Verbose reports a failure.
static int read_sectors(Rescue* r, unsigned int LBA, unsigned int n, int Verbose) {
  for (unsigned int waits = 0;; waits++) {
    if (r->Damaged) set_command_time_out(RESCUE_TIME_OUT);
    CommandOutcome outcome = judge_command(read10(r->hVolume, LBA, (unsigned short)n));
    r->CurrentPos = at(LBA);
    if (outcome == CmdGood) return ReadGood;
    r->Damaged = 1;
    LastRip.FailedReads++;
    if (outcome == CmdBecomingReady && waits < READY_WAITS && !Interrupted) {
      pause_ms(READY_PAUSE_MS);
      continue;
    }
    if (outcome == CmdNoMedium || outcome == CmdMediumChanged) return stop_on_disc(r, outcome);
    if (outcome == CmdNotCarriedOut) {
      if (Verbose) {
        end_line(r);
        printf("DeviceIOControl returned with failed status.\n");
      }
      set_command_time_out(RESCUE_TIME_OUT);
      return probe_drive(r, !Verbose);
    }
    if (Verbose) {
      end_line(r);
      report_status();
    }
    return ReadFailed;
  }
}

// Writes n sectors from data_buf at their place in the image.
static int write_sectors(Rescue* r, unsigned int LBA, unsigned int n) {
  // Sequential writes need no seek: a healthy disc is written as it is read.
  int Failed = r->FilePos != at(LBA) && seek_to(r->file_ptr, at(LBA)) != 0;
  if (!Failed) fwrite(data_buf, (size_t)n * SECTOR_SIZE, 1, r->file_ptr);
  if (Failed || ferror(r->file_ptr)) {
    r->FilePos = ~0ull;
    stop_on_write(r, r->FileName, errno);
    return 0;
  }
  r->FilePos = at(LBA + n);
  return 1;
}

static int check_interrupt(Rescue* r) {
  if (!Interrupted) return 0;
  stop_rip(r, StopInterrupted, "Interrupted.\n");
  return 1;
}

// Pass 1: the sectors not tried yet, chunk by chunk.
static void chunk_pass(Rescue* r) {
  unsigned int From = 0, A, B;
  r->Pass = '?';
  while (!r->Stop && next_stretch(r, From, "?", A, B)) {
    unsigned int LBA_i = A;
    while (LBA_i < B && !r->Stop && !check_interrupt(r)) {
      unsigned int n = B - LBA_i < r->n_sectors_to_read ? B - LBA_i : r->n_sectors_to_read;
      unsigned int LBA_i2 = LBA_i + n - 1;
      char Line[80];
      progress(r, Line, snprintf(Line, sizeof Line, "Reading sector %u to %u  progress: %.1f%%", LBA_i, LBA_i2,
                                 (double)LBA_i2 / (double)r->n_sectors * 100.0));
      int got = read_sectors(r, LBA_i, n, 1);
      if (got == ReadStop) break;
      if (got == ReadGood) {
        // The whole chunk, straight from the transfer buffer.
        if (write_sectors(r, LBA_i, n)) mark(r, LBA_i, n, '+');
      } else {
        ClearProgress();
        printf("Skipped sectors %u to %u: read one by one after the rest of the disc\n", LBA_i, LBA_i2);
        r->LineOpen = 0;
        memset(data_buf, 0, (size_t)n * SECTOR_SIZE);  // zeros keep every later offset
        if (write_sectors(r, LBA_i, n)) mark(r, LBA_i, n, '*');
      }
      LBA_i += n;
    }
    From = B;
  }
}

// Passes 2 and 3: the sectors whose status is one of Statuses, one by one.
static void sector_pass(Rescue* r, const char* Statuses, char Pass, const char* Title) {
  if (r->Stop) return;
  unsigned int Total = count_sectors(r, Statuses);
  if (Total == 0) return;
  r->Pass = Pass;
  end_line(r);
  printf("\n");
  printf(Title, Total);
  unsigned int Done = 0, From = 0, A, B;
  while (!r->Stop && next_stretch(r, From, Statuses, A, B)) {
    for (unsigned int LBA = A; LBA < B && !r->Stop && !check_interrupt(r); LBA++) {
      Done++;
      char Line[80];
      progress(r, Line, snprintf(Line, sizeof Line, "Reading sector %u  progress: %.1f%%", LBA,
                                 (double)Done / (double)Total * 100.0));
      int got = read_sectors(r, LBA, 1, 0);
      if (got == ReadGood && write_sectors(r, LBA, 1)) mark(r, LBA, 1, '+');
      if (got == ReadFailed) mark(r, LBA, 1, '-');
    }
    From = B;
  }
}

// Prints the sectors of one status as LBA ranges.
static void list_ranges(const Rescue* r, const char* Statuses) {
  unsigned int From = 0, A, B, Listed = 0, More = 0;
  while (From < r->n_sectors && next_stretch(r, From, Statuses, A, B)) {
    if (Listed < LISTED_RANGES) {
      if (B - A == 1)
        printf("  %u\n", A);
      else
        printf("  %u to %u\n", A, B - 1);
      Listed++;
    } else {
      More++;
    }
    From = B;
  }
  if (More) printf("  and %u more ranges, all in the map\n", More);
}

// After the rip: what stayed unread, and where.
static void report_lost(Rescue* r) {
  LastRip.Unreadable = count_sectors(r, "-");
  LastRip.NotTried = count_sectors(r, "?*/");
  if (LastRip.Unreadable == 0 && LastRip.NotTried == 0) return;
  end_line(r);
  printf("\n");
  if (LastRip.Unreadable) {
    printf("Unreadable sectors: %u of %u, zero-filled in the image\n", LastRip.Unreadable, r->n_sectors);
    list_ranges(r, "-");
  }
  if (LastRip.NotTried) {
    printf("Sectors not read yet: %u of %u\n", LastRip.NotTried, r->n_sectors);
    list_ranges(r, "?*/");
  }
}

// Out (a name buffer of RipReport's size) = A followed by B, cut to fit.
static void join(char* Out, const char* A, const char* B) {
  const size_t Cap = sizeof LastRip.ImageName;
  size_t La = strlen(A), Lb = strlen(B);
  if (La > Cap - 1) La = Cap - 1;
  if (Lb > Cap - 1 - La) Lb = Cap - 1 - La;
  memmove(Out, A, La);
  memcpy(Out + La, B, Lb);
  Out[La + Lb] = 0;
}

// FNV-1a of the TOC response in data_buf: the name of the disc.
static unsigned int toc_hash(unsigned long data_buffer_size) {
  unsigned long Len = (((unsigned long)data_buf[0] << 8) | data_buf[1]) + 2;
  if (Len > data_buffer_size) Len = data_buffer_size;
  unsigned int Hash = 2166136261u;
  for (unsigned long i = 0; i < Len; i++) {
    Hash ^= data_buf[i];
    Hash = (Hash * 16777619u) & 0xFFFFFFFFu;
  }
  return Hash;
}

// The whole sectors of the disc that map range i marks rescued: [*First, *End).
static unsigned int rescued_span(const Rescue* r, unsigned int i, unsigned long long* First,
                                 unsigned long long* End) {
  const MapRange* m = MapAt(i);
  if (m->Status != '+') return 0;
  *First = (m->Pos + SECTOR_SIZE - 1) / SECTOR_SIZE;
  *End = (m->Pos + m->Size) / SECTOR_SIZE;
  if (*End > r->n_sectors) *End = r->n_sectors;
  return *End > *First ? (unsigned int)(*End - *First) : 0;
}

// The k-th rescued whole sector of the map (from 0).
static unsigned int rescued_sector(const Rescue* r, unsigned int k) {
  for (unsigned int i = 0; i < MapCount(); i++) {
    unsigned long long First, End;
    const unsigned int n = rescued_span(r, i, &First, &End);
    if (k < n) return (unsigned int)(First + k);
    k -= n;
  }
  return 0;
}

// Whether the kept image f (its map loaded) holds this disc: a few of its
// rescued sectors are read again and compared. 1 yes, 0 no, -1 stopped.
static int same_disc(Rescue* r, FILE* f) {
  unsigned int Rescued = 0;
  for (unsigned int i = 0; i < MapCount(); i++) {
    unsigned long long First, End;
    Rescued += rescued_span(r, i, &First, &End);
  }
  unsigned int Last = ~0u;
  for (unsigned int k = 1; k <= VERIFY_SECTORS && Rescued > 0; k++) {
    unsigned int LBA = rescued_sector(r, (unsigned int)((unsigned long long)Rescued * k / VERIFY_SECTORS) -
                                             (k == VERIFY_SECTORS ? 1 : 0));
    if (LBA == Last) continue;
    Last = LBA;
    if (check_interrupt(r)) return -1;
    int got = read_sectors(r, LBA, 1, 0);
    if (got == ReadStop) return -1;
    if (got == ReadFailed) continue;
    static unsigned char Kept[SECTOR_SIZE];
    if (seek_to(f, at(LBA)) != 0 || fread(Kept, 1, SECTOR_SIZE, f) != SECTOR_SIZE ||
        memcmp(Kept, data_buf, SECTOR_SIZE) != 0)
      return 0;
  }
  return 1;
}

// Looks for the kept image of this disc beside file_pathname. 1: it is
// there and open in r->file_ptr, its map loaded; 0: none, and LastRip
// names the files a damaged rip keeps; -1: the rip was stopped.
// Whether a kept file's name holds something the rip must never write
// through: a link, a folder, a FIFO or a device. Says so when it does.
static int planted(Rescue* r, const char* Name, int Kind) {
  if (Kind == OwnMissing || Kind == OwnRegular) return 0;
  end_line(r);
  printf("%s is a link or not a regular file: it is left alone\n", Name);
  return 1;
}

static int find_kept(Rescue* r, const char* file_pathname, unsigned int Hash) {
  size_t DirLen = FolderLenOf(file_pathname);
  if (DirLen > sizeof LastRip.ImageName - 32) DirLen = 0;  // names are composed in fixed buffers
  for (unsigned int k = 1; k <= KEPT_NAMES; k++) {
    char Image[sizeof LastRip.ImageName], Map[sizeof LastRip.MapName], Temp[sizeof LastRip.MapName];
    memcpy(Image, file_pathname, DirLen);
    if (k == 1)
      snprintf(Image + DirLen, sizeof Image - DirLen, "rescue-%08X.hex", Hash);
    else
      snprintf(Image + DirLen, sizeof Image - DirLen, "rescue-%08X-%u.hex", Hash, k);
    join(Map, Image, ".map");
    join(Temp, Map, ".new");
    join(LastRip.ImageName, Image, "");
    join(LastRip.MapName, Map, "");
    const int KindImage = OwnKindOf(Image, DirLen), KindMap = OwnKindOf(Map, DirLen);
    // Each name is looked at, so that each planted one is named.
    const int Planted = planted(r, Image, KindImage) + planted(r, Map, KindMap) +
                        planted(r, Temp, OwnKindOf(Temp, DirLen));
    if (Planted) continue;
    const int HasImage = KindImage == OwnRegular, HasMap = KindMap == OwnRegular;
    if (!HasImage && !HasMap) return 0;  // free for this disc
    if (!HasImage || !HasMap) continue;  // not ours to touch
    // A range past the lead-out is no map of this disc.
    if (!ReadRescueMap(Map, at(r->n_sectors))) {
      end_line(r);
      printf("Rescue map %s cannot be read: %s is left alone\n", Map, Image);
      continue;
    }
    FILE* f = OwnOpen(Image, DirLen, "r+b");
    if (f == NULL) continue;
    r->Damaged = 1;  // the disc is known to be damaged
    int Same = same_disc(r, f);
    if (Same == 1) {
      r->file_ptr = f;
      return 1;
    }
    fclose(f);
    if (Same < 0) return -1;
    end_line(r);
    printf("%s holds another disc: it is left alone\n", Image);
  }
  LastRip.ImageName[0] = 0;  // every name taken: a damaged rip keeps its own
  LastRip.MapName[0] = 0;
  return 0;
}

// Keeps the image of an incomplete rip (or a resumed one) and writes its map.
static void keep_image(Rescue* r, const char* file_pathname) {
  if (!LastRip.Resumed) {
    if (LastRip.ImageName[0] == 0 ||
        OwnRename(file_pathname, LastRip.ImageName, FolderLenOf(file_pathname)) != 0) {
      if (LastRip.ImageName[0] != 0) SayReason("rename", file_pathname, errno);
      join(LastRip.ImageName, file_pathname, "");
      join(LastRip.MapName, file_pathname, ".map");
    }
  }
  LastRip.Kept = 1;
  if (!WriteRescueMap(LastRip.MapName, r->CurrentPos, r->Stop ? r->Pass : '+')) {
    LastRip.MapName[0] = 0;  // never named as kept
    NoteRunStatus(RunWriteFailed);
  }
}

BOOL rescue_disc(HANDLE hVolume, const char* file_pathname, unsigned long data_buffer_size,
                 unsigned int n_sectors) {
  Rescue r;
  memset(&r, 0, sizeof r);
  r.hVolume = hVolume;
  r.n_sectors = n_sectors;
  r.n_sectors_to_read = (unsigned int)(data_buffer_size / SECTOR_SIZE);
  LastRip.Sectors = n_sectors;

  int Found = find_kept(&r, file_pathname, toc_hash(data_buffer_size));
  if (Found < 0) {
    // Stopped while checking the kept image: it stays as it was.
    set_command_time_out(TIME_OUT_SECONDS);
    report_lost(&r);
    LastRip.ImageMade = LastRip.Resumed = LastRip.Kept = LastRip.Stopped = 1;
    LastRip.Interrupted = r.Stop == StopInterrupted;
    NoteRunStatus(RunIncomplete);
    MapClear();
    return 0;
  }
  if (Found == 0) {
    // A fresh rip: a healthy disc gets exactly the requests of a plain one.
    r.Damaged = 0;
    set_command_time_out(TIME_OUT_SECONDS);
    MapClear();
    mark(&r, 0, n_sectors, '?');
    // Only now, with the drive ready and the rip about to write, does an
    // old image of this name go, and its map, which would misreport the new
    // image's damage. A link or anything but a regular file is refused.
    const size_t DirLen = FolderLenOf(file_pathname);
    char OldMap[sizeof LastRip.MapName];
    join(OldMap, file_pathname, ".map");
    const char* Refused = OldMap;
    if (OwnRemove(OldMap, DirLen) == 0) {
      Refused = file_pathname;
      r.file_ptr = OwnOpen(file_pathname, DirLen, "wb");
    }
    if (r.file_ptr == NULL) {
      const int Err = errno;
      printf("Could not create file!\n");
      SayReason(Refused == OldMap ? "remove" : "create", Refused, Err);
      NoteRunStatus(RunWriteFailed);
      printf("Aborting process.\n");
      set_command_time_out(TIME_OUT_SECONDS);
      MapClear();
      return 0;
    }
    // Each chunk goes to the file in one write, straight from data_buf,
    // so a failed write (a full disk) shows at the chunk it hits.
    setvbuf(r.file_ptr, NULL, _IONBF, 0);
    r.FileName = file_pathname;
    LastRip.ImageMade = 1;
    printf("\n\n");
  } else {
    LastRip.ImageMade = LastRip.Resumed = 1;
    r.FileName = LastRip.ImageName;
    r.FilePos = ~0ull;
    setvbuf(r.file_ptr, NULL, _IONBF, 0);
    // Whatever the map does not cover is not tried yet.
    unsigned long long End = 0, Pos = 0;
    if (MapCount() > 0) End = MapAt(MapCount() - 1)->Pos + MapAt(MapCount() - 1)->Size;
    MapRange Lost;
    while (Pos < End && NextLost(Pos, &Lost)) {
      if (Lost.Status == '?') MapSet(Lost.Pos, Lost.Size, '?');
      Pos = Lost.Pos + Lost.Size;
    }
    if (End < at(n_sectors)) mark(&r, (unsigned int)((End + SECTOR_SIZE - 1) / SECTOR_SIZE),
                                  n_sectors - (unsigned int)((End + SECTOR_SIZE - 1) / SECTOR_SIZE), '?');
    printf("Going on with the rescue in %s: %u sectors not read yet\n\n",
           LastRip.ImageName, count_sectors(&r, "?*/-"));
  }

  chunk_pass(&r);
  sector_pass(&r, "*/-", '/', "Pass 2, one sector at a time: %u sectors\n");
  for (int k = 0; k < RETRY_PASSES; k++)
    sector_pass(&r, "-", '-', "Pass 3, the unreadable sectors once more: %u sectors\n");

  if (!r.Stop && LastRip.Resumed) {
    // A kept image cut short earlier reaches the lead-out again.
    r.FilePos = ~0ull;
    if (n_sectors > 0 && file_end(r.file_ptr) < at(n_sectors)) {
      memset(data_buf, 0, SECTOR_SIZE);
      write_sectors(&r, n_sectors - 1, 1);
    }
  }
  if (fclose(r.file_ptr) != 0 && !r.Stop) stop_on_write(&r, r.FileName, errno);
  set_command_time_out(TIME_OUT_SECONDS);

  report_lost(&r);
  LastRip.Stopped = r.Stop != StopNone;
  LastRip.Interrupted = r.Stop == StopInterrupted;
  LastRip.Complete = !LastRip.Stopped && LastRip.Unreadable == 0 && LastRip.NotTried == 0;
  Tally.UnreadableSectors = LastRip.Unreadable;
  if (LastRip.Complete && !LastRip.Resumed) {
    snprintf(LastRip.ImageName, sizeof LastRip.ImageName, "%s", file_pathname);
    LastRip.MapName[0] = 0;
  } else {
    keep_image(&r, file_pathname);
  }
  if (!LastRip.Complete) NoteRunStatus(RunIncomplete);
  MapClear();
  return LastRip.Complete;
}
