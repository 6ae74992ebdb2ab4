// SPDX-License-Identifier: GPL-3.0-or-later
// The guided run's conversation: the questions, the runs, the summing up.
#include "Guided.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "DriveList.h"
#include "GuidedSys.h"
#include "NonPosix.h"
#include "OwnFiles.h"
#include "RunReport.h"
#include "RunStatus.h"
#include "WinPath.h"

#ifdef _WIN32
#define SEP '\\'
#else
#define SEP '/'
#endif

// The capacity of every path buffer in the guided run, including the terminator; an answer or
// folder path that does not fit is refused with "too long".
#define GUIDED_PATH_LEN 1000
// How long GuidedWaitForDisc may wait for a drive to become ready before the run is started
// anyway.
#define WAIT_FOR_DISC_SECONDS 60u
// The size of the Sources and Outcomes arrays; GuidedRun stops after this many runs so that
// neither array is overrun.
#define MAX_DISCS 32

// A source: a drive letter, or the absolute path of an image.
struct Source {
  char Letter;  // 0 for an image
  char Image[GUIDED_PATH_LEN];
};

// Removes blanks around the answer and the quotes a dropped path comes in.
static void Tidy(char* Line) {
  // Trailing blanks go first, so n becomes the trimmed end; leading blanks are only counted in
  // Start and moved away by the memmove at the end.
  size_t n = strlen(Line);
  while (n > 0 && isspace((unsigned char)Line[n - 1])) Line[--n] = 0;
  size_t Start = 0;
  while (Start < n && isspace((unsigned char)Line[Start])) Start++;
  // Quotes are stripped only when the same quote opens and closes a text of at least two
  // characters: `  "/a b.img" ` becomes /a b.img, while a lone " is kept.
  if (n - Start >= 2 && (Line[Start] == '"' || Line[Start] == '\'') && Line[n - 1] == Line[Start]) {
    Start++;
    Line[--n] = 0;
  }
  // Moves the kept text and its terminator (the +1) to the front of Line.
  memmove(Line, Line + Start, n - Start + 1);
}

// Asks for one answer; 0 at the end of the input.
static int Ask(char* Line, size_t Cap) {
  printf("> ");
  if (!GuidedReadLine(Line, Cap)) {
    // At end of input the prompt is left without a newline, so one is printed before the caller
    // goes on.
    printf("\n");
    return 0;
  }
  Tidy(Line);
  return 1;
}

static int IsStop(const char* Answer) {
  // Only these three spellings count; "sTOP" or "stop " (before Tidy) would not, though Tidy
  // already removed blanks.
  return strcmp(Answer, "stop") == 0 || strcmp(Answer, "STOP") == 0 || strcmp(Answer, "Stop") == 0;
}

// A drive letter as typed: "E", "e" or "E:" (a digit N names /dev/srN on
// Linux). 0 when the answer is no drive.
static char DriveLetterOf(const char* Answer) {
  size_t n = strlen(Answer);
  // Accepts "E" or "E:" only: "EF" and "E:\" are refused. A one-character answer is always taken
  // as a drive, even when a file of that name exists.
  if (n == 0 || n > 2 || (n == 2 && Answer[1] != ':')) return 0;
  if (!isalnum((unsigned char)Answer[0])) return 0;
  return (char)toupper((unsigned char)Answer[0]);
}

// An answer that names the source: a drive or an existing image. Says what
// is wrong with any other; 0 then.
static int SourceOf(const char* Answer, Source* s) {
  // A drive letter wins over any file check. Letter and Image are overwritten even when the answer
  // is refused, so a caller that must keep its old source saves it first.
  s->Letter = DriveLetterOf(Answer);
  s->Image[0] = 0;
  if (s->Letter) return 1;
  if (!GuidedIsFile(Answer)) {
    printf("There is no file named \"%s\". Please try again.\n", Answer);
    return 0;
  }
  // The image is stored as an absolute path because the child runs with the output folder as its
  // working directory, where a relative path would name another file.
  if (!GuidedAbsolute(Answer, s->Image, sizeof s->Image)) {
    printf("That path is too long. Please try again.\n");
    return 0;
  }
  return 1;
}

static void ListDrives(void) {
  char Letters[32];
  int n = OpticalDriveLetters(Letters, (int)sizeof Letters);
  if (n == 0) {
    printf("No CD drive was found on this computer.\n");
    return;
  }
  printf("CD drives on this computer:\n");
  for (int i = 0; i < n; i++) {
    char Name[64];
    int HasDisc = 0;
    // A drive that cannot be opened is still listed, so the user sees its letter.
    if (!GuidedProbeDrive(Letters[i], Name, sizeof Name, &HasDisc)) {
      printf("  %c:  (cannot be opened)\n", Letters[i]);
      continue;
    }
    // The " - " separator appears only when the probe found a vendor and model, e.g. "  E:  no
    // disc" for a drive with no name.
    printf("  %c:  %s%s%s\n", Letters[i], Name, Name[0] ? " - " : "",
           HasDisc ? "a disc is in it" : "no disc");
  }
}

// Whether anything has that name.
static int Taken(const char* Path) { return FolderExists(Path) || GuidedIsFile(Path); }

// "<Parent>/YYYY-MM-DD Discsift", with "-2", "-3" ... when that is taken.
static int FreshFolderIn(const char* Parent, char* Out, size_t Cap) {
  char Today[16];
  GuidedToday(Today, sizeof Today);
  // The first candidate has no suffix, then "-2" up to "-999"; 0 when all are taken or when a
  // candidate does not fit in Cap.
  for (int k = 1; k < 1000; k++) {
    char Suffix[8] = "";
    if (k > 1) snprintf(Suffix, sizeof Suffix, "-%d", k);
    int n = snprintf(Out, Cap, "%s%c%s Discsift%s", Parent, SEP, Today, Suffix);
    // snprintf returns the length it wanted, so n >= Cap means Out was cut and cannot be used.
    if (n <= 0 || (size_t)n >= Cap) return 0;
    if (!Taken(Out)) return 1;
  }
  return 0;
}

// Creates every level of the absolute folder Path; 1 when it is a folder
// one can write into afterwards. *Created tells whether the folder itself
// was made here.
static int MakeFolderLevels(char* Path, int* Created) {
  *Created = !FolderExists(Path);
  // Created is judged before anything is made, so it is 1 only when the last level did not exist.
  size_t n = strlen(Path);
  // Past the root, which is never made (C:\, \\server\share\, \\?\C:\).
  size_t From = 1;
#ifdef _WIN32
  if (WinRootLen(Path) > From) From = WinRootLen(Path);
#endif
  // Each separator is cut to 0 in turn to make one level: "/home/u/New/Sub" makes "/home",
  // "/home/u", "/home/u/New", and the j == n pass makes the whole path. From = 1 skips the leading
  // "/".
  for (size_t j = From; j <= n; j++) {
    if (j < n && Path[j] != '/' && Path[j] != '\\') continue;
    char Save = Path[j];
    Path[j] = 0;
    if (!FolderExists(Path)) MakeDir(Path);
    Path[j] = Save;
  }
  // MakeDir results are not checked; whether the folder exists and can be written into is the only
  // result.
  return GuidedCanWriteInto(Path);
}

// Asks for the output folder and makes it; 0 at the end of the input.
static int AskFolder(char* Folder, size_t Cap, int* Created) {
  char Proposed[GUIDED_PATH_LEN] = "";
  char Parent[GUIDED_PATH_LEN];
  // The documents folder is preferred; the program's own folder is the fallback; with neither,
  // nothing is proposed and the user must type a path.
  if (GuidedDocumentsFolder(Parent, sizeof Parent) && GuidedCanWriteInto(Parent) &&
      FreshFolderIn(Parent, Proposed, sizeof Proposed)) {
  } else {
    // FreshFolderIn may have written a candidate before failing, so the proposal is cleared here.
    Proposed[0] = 0;
    printf("\nYour documents folder cannot be used.\n");
    if (GuidedProgramFolder(Parent, sizeof Parent) && GuidedCanWriteInto(Parent))
      FreshFolderIn(Parent, Proposed, sizeof Proposed);
  }
  for (;;) {
    printf("\nWhere shall the rescued songs go?\n");
    if (Proposed[0])
      printf("Press Enter to make this new folder for them:\n  %s\nor type the path of another folder:\n",
             Proposed);
    else
      printf("Type the path of a folder:\n");
    char Answer[GUIDED_PATH_LEN];
    if (!Ask(Answer, sizeof Answer)) return 0;
    // Enter alone with nothing proposed just asks again.
    if (Answer[0] == 0 && Proposed[0] == 0) continue;
    if (Answer[0] == 0) {
      snprintf(Folder, Cap, "%s", Proposed);
    } else if (!GuidedAbsolute(Answer, Folder, Cap)) {
      printf("That path is too long. Please try again.\n");
      continue;
    }
    size_t n = strlen(Folder);
    // Trailing separators are cut, but never below "/" (n > 1) nor below a drive root such as
    // "C:\" (n == 3 with ':' second): "/tmp/out//" becomes "/tmp/out".
    while (n > 1 && (Folder[n - 1] == '/' || Folder[n - 1] == '\\') && !(n == 3 && Folder[1] == ':'))
      Folder[--n] = 0;
    if (MakeFolderLevels(Folder, Created)) return 1;
    printf("The folder %s cannot be made or written into. Please choose another.\n", Folder);
    // A proposed folder that failed is no longer offered, so Enter alone then asks again instead
    // of retrying it.
    if (Answer[0] == 0) Proposed[0] = 0;
  }
}

// The report in the output folder: its path into Path; its size, 0 when
// there is none.
static unsigned long long ReportSize(const char* Folder, char* Path, size_t Cap) {
  ImagePos Size = 0;
  const int n = snprintf(Path, Cap, "%s%c%s", Folder, SEP, ReportFileName);
  // A path that does not fit, or a missing report, reads as size 0, so a run's whole report is
  // then read from byte 0.
  if (n < 0 || n >= (int)Cap || !OwnSizeOf(Path, strlen(Folder) + 1, &Size)) return 0;
  return Size;
}

int GuidedReadPlainLine(char* Line, size_t Cap) {
  if (fgets(Line, (int)Cap, stdin) == NULL) return 0;
  size_t n = strlen(Line);
  // Whole is judged before the line end is stripped; a line without '\n' was cut by fgets or ended
  // at end of input. The \r is stripped too, for lines typed with CRLF endings.
  int Whole = n > 0 && Line[n - 1] == '\n';
  while (n > 0 && (Line[n - 1] == '\n' || Line[n - 1] == '\r')) Line[--n] = 0;
  // The rest of a line too long for the buffer is dropped.
  if (!Whole) {
    int c;
    do c = getchar();
    while (c != '\n' && c != EOF);
  }
  return 1;
}

void GuidedKeepTail(char* Err, size_t ErrCap, const char* Data, size_t n) {
  if (ErrCap == 0) return;
  size_t Have = strlen(Err);
  // Err always keeps the last ErrCap-1 bytes fed to it. A chunk at least that long replaces Err
  // with its own tail.
  if (n >= ErrCap - 1) {
    memcpy(Err, Data + n - (ErrCap - 1), ErrCap - 1);
    Err[ErrCap - 1] = 0;
    return;
  }
  if (Have + n > ErrCap - 1) {
    // Otherwise the oldest bytes of Err are dropped: with ErrCap 8, Err "abcde" and Data "fghi",
    // Drop is 2 and Err becomes "cdefghi".
    size_t Drop = Have + n - (ErrCap - 1);
    memmove(Err, Err + Drop, Have - Drop + 1);
    Have -= Drop;
  }
  memcpy(Err + Have, Data, n);
  Err[Have + n] = 0;
}

// The lines that the run's report (appended from byte From on) gives to a
// file damaged, cut short or waiting for the next disc, into Out (Cap
// bytes), cut at a line's end. A run that ended before it knew the backup
// appended nothing.
static void ReportedFiles(const char* Folder, unsigned long long From, char* Out, size_t Cap) {
  Out[0] = 0;
  char Path[GUIDED_PATH_LEN + 40];
  // A report that did not grow past From means the run appended nothing, and Out stays empty.
  if (ReportSize(Folder, Path, sizeof Path) <= From) return;
  FILE* f = OwnOpen(Path, strlen(Folder) + 1, "rb");
  if (f == NULL) return;
  if (SeekTo(f, From) != 0) {
    fclose(f);
    return;
  }
  static char Line[2048];
  size_t Used = 0;
  while (fgets(Line, sizeof Line, f) != NULL) {
    // Each header line of a run resets Out, so only the block of the last run appended after From
    // is kept.
    if (strncmp(Line, "discsift ", 9) == 0) {
      Out[0] = 0;  // a later run's report begins
      Used = 0;
      continue;
    }
    if (strncmp(Line, "  ", 2) != 0 ||
        (strstr(Line, "; damaged") == NULL && strstr(Line, "; cut short") == NULL && strstr(Line, "; waits") == NULL))
      continue;
    const size_t l = strlen(Line);
    // Stops before a line that would not fit with its terminator, so Out always ends at a line's
    // end.
    if (Used + l + 1 > Cap) break;
    memcpy(Out + Used, Line, l + 1);
    // Used excludes the copied terminator, so the next line overwrites it.
    Used += l;
  }
  fclose(f);
}

void GuidedReadOutcome(const char* Folder, unsigned long long ReportFrom, const char* Err, int Status,
                       GuidedOutcome* Out) {
  // Zeroing makes every text empty and Continues 0 for a run that printed no summary.
  memset(Out, 0, sizeof *Out);
  if (Folder != NULL) ReportedFiles(Folder, ReportFrom, Out->Files, sizeof Out->Files);
  Out->Status = Status;
  // The run's closing summary on its standard error.
  for (const char* Line = Err; Line && *Line;) {
    const char* End = strchr(Line, '\n');
    size_t Len = End ? (size_t)(End - Line) : strlen(Line);
    static const char Carved[] = "discsift: carved ";
    // A line "discsift: carved 5 songs; damaged: 1 take" gives Carved "5 songs" and Damaged "1
    // take"; with no ';' the whole rest is Carved. A later matching line overwrites an earlier
    // one.
    if (Len > sizeof Carved - 1 && strncmp(Line, Carved, sizeof Carved - 1) == 0) {
      const char* Text = Line + sizeof Carved - 1;
      size_t TextLen = Len - (sizeof Carved - 1);
      const char* Semi = (const char*)memchr(Text, ';', TextLen);
      size_t CarvedLen = Semi ? (size_t)(Semi - Text) : TextLen;
      snprintf(Out->Carved, sizeof Out->Carved, "%.*s", (int)CarvedLen, Text);
      static const char Damaged[] = "; damaged: ";
      if (Semi && (size_t)(Text + TextLen - Semi) > sizeof Damaged - 1 &&
          strncmp(Semi, Damaged, sizeof Damaged - 1) == 0)
        snprintf(Out->Damaged, sizeof Out->Damaged, "%.*s", (int)(Text + TextLen - Semi - (sizeof Damaged - 1)),
                 Semi + sizeof Damaged - 1);
    }
    static const char Continues[] = "discsift: the backup continues on another disc";
    // Once set, Continues stays 1 for the rest of Err.
    if (Len >= sizeof Continues - 1 && strncmp(Line, Continues, sizeof Continues - 1) == 0) Out->Continues = 1;
    // For a last line without '\n', Line + Len points at the terminator and ends the loop.
    Line = End ? End + 1 : Line + Len;
  }
}

static const char* PlainStatus(int Status) {
  switch (Status) {
    case RunComplete:
      return "Everything that was found was rescued.";
    case RunNothingCarved:
      return "Nothing could be rescued: no backup was found, or the drive could not be used.";
    case RunIncomplete:
      return "Part of the backup could not be read or rescued; the lines above name the files.";
    // Any status other than the three named ones falls here, including unknown ones.
    default:
      return "Some files could not be written: the disk may be full, or the folder may not allow writing.";
  }
}

static void Summary(const char* Folder, const Source* Sources, const GuidedOutcome* Outcomes, int Runs,
                    int Gravest) {
  printf("\n----------------------------------------------------------------------\n");
  if (Folder != NULL)
    printf("Finished. The rescued songs are in this folder:\n  %s\n", Folder);
  else
    printf("Finished. Nothing was written, and the new folder was removed again.\n");
  for (int i = 0; i < Runs; i++) {
    const Source& s = Sources[i];
    const GuidedOutcome& o = Outcomes[i];
    // Base is the last component of an image path; for a drive source Image is empty and Base is
    // not printed.
    const char* Base = s.Image;
    for (const char* p = s.Image; *p; p++)
      if (*p == '/' || *p == '\\') Base = p + 1;
    if (s.Letter)
      printf("Disc %d (drive %c:): ", i + 1, s.Letter);
    else
      printf("Disc %d (%s): ", i + 1, Base);
    if (o.Carved[0])
      printf("rescued %s", o.Carved);
    else
      printf("nothing rescued");
    if (o.Damaged[0]) printf("; damaged: %s", o.Damaged);
    printf(".\n");
    if (o.Files[0]) printf("  These files are damaged, incomplete or wait for the next disc:\n%s", o.Files);
  }
  // Only the last run's outcome decides whether another disc is asked for in this message.
  if (Runs > 0 && Outcomes[Runs - 1].Continues)
    printf("The backup continues on another disc: start Discsift again with that disc and choose this same "
           "folder, so that the songs are joined.\n");
  printf("%s\n", PlainStatus(Gravest));
  if (Folder == NULL) return;
  char Path[GUIDED_PATH_LEN + 40];
  snprintf(Path, sizeof Path, "%s%cdiscsift-report.txt", Folder, SEP);
  // The report is mentioned only when that file exists in the folder.
  if (GuidedIsFile(Path)) printf("The report of what was written is discsift-report.txt in that folder.\n");
  char Kept[256];
  if (GuidedKeptImageIn(Folder, Kept, sizeof Kept))
    printf("A copy of the damaged disc is kept there as %s. Start Discsift again with the same disc and "
           "choose this same folder to read more of it.\n",
           Kept);
}

int GuidedRun(char** Images, int NImages, int OwnWindow) {
  printf("Discsift %s rescues the songs of a Roland VS recorder from its backup CDs.\n\n", DISCSIFT_VERSION);
  // Static, so MAX_DISCS outcomes with their text buffers do not sit on the stack.
  static Source Sources[MAX_DISCS];
  static GuidedOutcome Outcomes[MAX_DISCS];
  // Gravest only grows, by numeric comparison of statuses. Made means a folder was chosen and
  // made; Created means this run created it.
  int Runs = 0, Gravest = RunComplete, Made = 0, Created = 0;
  char Folder[GUIDED_PATH_LEN] = "";
  char Answer[GUIDED_PATH_LEN];
  Source Next;
  int NextImage = 0;

  if (NImages > 0) {
    for (int i = 0; i < NImages; i++) printf("Disc image: %s\n", Images[i]);
    // When the first dropped image is not a file, no run is done and the summary says nothing was
    // rescued.
    if (!SourceOf(Images[0], &Next)) goto Done;
    NextImage = 1;
  } else {
    ListDrives();
    printf("\nWhich disc shall be rescued? Type the letter of its drive, or the path of a disc image\n"
           "(you can drag the image file into this window), then press Enter.\n");
    for (;;) {
      if (!Ask(Answer, sizeof Answer)) goto Done;
      // An empty answer asks again without a message.
      if (Answer[0] && SourceOf(Answer, &Next)) break;
    }
  }
  if (!AskFolder(Folder, sizeof Folder, &Created)) goto Done;
  Made = 1;

  // LastToc is the table-of-contents hash of the previous disc rescued from a drive, so
  // reinserting the same disc is caught.
  for (unsigned long long LastToc = 0;;) {
    if (Next.Letter) {
      unsigned long long Toc = 0;
      // Only a ready drive with a nonzero hash equal to the last one is taken as the same disc; a
      // drive that never became ready is still run, and its hash of 0 never matches.
      if (GuidedWaitForDisc(Next.Letter, WAIT_FOR_DISC_SECONDS, &Toc) && Toc != 0 && Toc == LastToc) {
        printf("The disc in drive %c: is the same disc as before.\n", Next.Letter);
        goto AskNext;
      }
      LastToc = Toc;
    }
    {
      char Letter[2] = {Next.Letter, 0};
      // The child gets the drive letter as a one-character string or the absolute image path, then
      // "./", which is Folder because the child runs there.
      const char* Args[2] = {Next.Letter ? Letter : Next.Image, "./"};
      if (Next.Letter)
        printf("\nRescuing the disc in drive %c: into %s\n\n", Next.Letter, Folder);
      else
        printf("\nRescuing the image %s into %s\n\n", Next.Image, Folder);
      static char Err[16384];
      char ReportPath[GUIDED_PATH_LEN + 40];
      // The report's size before the run, so ReadOutcome reads only what this run appends.
      const unsigned long long ReportFrom = ReportSize(Folder, ReportPath, sizeof ReportPath);
      int Status = GuidedRunChild(Folder, Args, 2, Err, sizeof Err);
      // A negative status means the child could not be started; it counts as nothing carved.
      if (Status < 0) {
        printf("Discsift could not start itself to do the work.\n");
        Status = RunNothingCarved;
      }
      // Sources and Outcomes share the index Runs, which Summary relies on.
      Sources[Runs] = Next;
      GuidedReadOutcome(Folder, ReportFrom, Err, Status, &Outcomes[Runs]);
      if (Status > Gravest) Gravest = Status;
      Runs++;
      if (Runs == MAX_DISCS) break;
    }
    // Dropped images are run one after another without asking, whether or not the previous run
    // says the backup continues.
    if (NextImage < NImages) {
      if (!SourceOf(Images[NextImage++], &Next)) break;
      continue;
    }
    // Without dropped images left, another disc is asked for only when the last run reported that
    // the backup continues.
    if (!Outcomes[Runs - 1].Continues) break;
    printf("\nThe backup continues on another disc.\n");
  // Also reached when the same disc was found again in the drive.
  AskNext:
    if (Next.Letter)
      printf("Put the next disc into drive %c: and press Enter, or type the path of its image.\n"
             "Type stop to finish.\n",
             Next.Letter);
    else
      printf("Type the path of the next disc's image, or the letter of the drive that holds the disc.\n"
             "Press Enter alone to finish.\n");
    {
      // SourceOf overwrites Next even for a refused answer, so the drive letter is kept here for
      // Enter alone.
      char Letter = Next.Letter;
      int Got = 0;
      for (;;) {
        if (!Ask(Answer, sizeof Answer) || IsStop(Answer)) break;
        // For an image source, Enter alone finishes; for a drive, it reruns the same drive.
        if (Answer[0] == 0 && Letter == 0) break;
        if (Answer[0] == 0) {
          Next.Letter = Letter;
          Next.Image[0] = 0;
          Got = 1;
          break;
        }
        if (SourceOf(Answer, &Next)) {
          Got = 1;
          break;
        }
      }
      if (!Got) break;
    }
  }

Done:
  // A folder made for runs that wrote nothing is not left behind.
  if (Made && Created && GuidedRemoveEmptyFolder(Folder)) Made = 0;
  if (Runs == 0) {
    printf("Nothing was rescued.\n");
    // With no runs the exit status is RunNothingCarved, whatever Gravest was.
    Gravest = RunNothingCarved;
  } else {
    Summary(Made ? Folder : NULL, Sources, Outcomes, Runs, Gravest);
  }
  if (OwnWindow) {
    // On POSIX GuidedCanOpenFolder returns 0, so only the plain Enter prompt is shown.
    if (Made && GuidedCanOpenFolder()) {
      printf("\nType o and press Enter to open the folder, or press Enter to close this window.\n");
      if (Ask(Answer, sizeof Answer) && (Answer[0] == 'o' || Answer[0] == 'O')) GuidedOpenFolder(Folder);
    } else {
      printf("\nPress Enter to close this window.\n");
      Ask(Answer, sizeof Answer);
    }
  }
  fflush(stdout);
  return Gravest;
}

