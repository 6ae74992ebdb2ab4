// SPDX-License-Identifier: GPL-3.0-or-later
// The program's words as the tests expect them: each message of discsift is
// spelt here once, and the console lines of a run's common stages are built
// from them. The whole-run tests (through Cli.h) and the unit tests share
// this; a test that needs a message asks for it here instead of retyping it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fixture.h"

namespace words {

// ---- The command line and the output path
std::string banner();      // "Discsift version ...\n"
std::string usageLines();  // "No Valid drive letter ..." and the usage text
std::string outPathTooLong();
// A level of the output path, or a song's folder, made; a level that could
// not be made.
std::string dirMade(const std::string& path);
std::string dirExists(const std::string& path);
// The line of an output path of one level, as the program prepared it
// ("out/"): made, or there already; none for "".
std::string outDirLine(const std::string& out, bool exists = false);

// A command line refused before anything is done: an unknown option (on
// standard error, nothing on standard output), more than two positional
// arguments (after the banner, with the usage), an empty output path.
std::string unknownOption(const std::string& arg);
std::string tooManyArguments();
std::string emptyOutPath();

// ---- The system's reasons
// The system's reason for a failure, as it ends a line ("discsift: cannot
// open b.iso: ..."): the C library's words on POSIX systems, compared as
// they are. Windows words its reasons itself, in its own language, so
// there it stands for any reason: the line's rest, not empty.
std::string reason(const std::string& posixWords);
// Whether text equals want, each reason() in want matched as said above.
bool sameUpToReasons(const std::string& text, const std::string& want);

// ---- The image
std::string imageNotFound();
std::string imageTooLarge(const std::string& imageName, uint64_t size);
std::string head(const std::string& imageName, uint64_t size);  // size line and found line
std::string noData();                                           // an empty or all-zero image
std::string notABackup();                                       // no signature at the first non-zero byte
std::string readFailed(uint64_t at);
std::string tail();  // "All Files processed, Come Back Soon!!!!\n"

// ---- The song list
// The files the program names in a song's folder below out ("out/", or ""):
// the event list, and a take by its number as the header spells it.
std::string listPath(const std::string& out, int code, int song);
std::string takePath(const std::string& out, int code, int song, const std::string& takeNumber);
std::string songDirExists(const std::string& folder);
std::string writingSongFile(const std::string& path);
std::string writingNameFile(const std::string& path);
std::string nameFileText(const std::string& cleanName);  // what a name file holds
// The three lines of one song record (its folder, record and name files)
// of a run into out ("out/", or "" for the working folder).
std::string songLines(const std::string& out, int code, int song, const std::string& cleanName,
                      bool folderExists = false);
// The end of a run that can create neither a song's folder nor its record.
std::string songFileRefused(const std::string& out, int code, int song);

// ---- Event lists
std::string eventScanLine(uint64_t pos, uint64_t fileSize);
// Progress lines of the event-list scan for the grid positions in [from, to).
std::string eventScan(int code, uint64_t fileSize, uint64_t from, uint64_t to);
std::string eventScanAll(int code, uint64_t fileSize);  // with listsFinished()
std::string writingList(const std::string& path);
std::string listCut(const std::string& path, uint64_t held, uint32_t length);  // the image ends inside it
std::string listOverflow(uint32_t length);
// The overflow line and the warning of a list that is skipped: song, header position, length field.
std::string listSkipped(int song, uint64_t H, uint32_t length);
std::string listsFinished();

// ---- Takes
std::string takeScanLine(uint64_t pos, uint64_t fileSize);
// Progress lines of the take scan for the grid positions in [from, to).
std::string takeScan(int code, uint64_t fileSize, uint64_t from, uint64_t to);
std::string takeScanAll(int code, uint64_t fileSize);
std::string takeFound();  // "\nTAKE FILE found, preparing to write\n", where a take header is found
std::string writingTake(const std::string& path);

// ---- Carving again into the same output path
// The line that stands for writingTake where the take file holds parts from
// earlier runs: the part is there, or there from an image at least as good;
// an earlier run cut it short; a better image rewrites it; it goes before a
// later disc's part. And the line after writingTake when a part before the
// new one was cut short.
std::string takeThere(const std::string& path);
std::string takeKept(const std::string& path);
std::string takeCompleted(const std::string& path);
std::string takeRewritten(const std::string& path);
std::string takeBefore(const std::string& path);
std::string takeCutBefore(const std::string& path);
// A part that ends at the split-file marker placed before the part of the
// disc that continues it, carved earlier.
std::string takeContinuedBefore(const std::string& path);
// The warnings of the take state: a whole take of the same number from
// another image (not written); bytes of unknown origin in the file; two
// parts ending at the marker that cannot be ordered; a tail lost after a
// rewrite (image: the one to carve again).
std::string takeOtherBackup(const std::string& path, const std::string& theirs, const std::string& ours);
std::string takeUnknownOrigin(const std::string& path);
std::string takeUnorderable(const std::string& path);
std::string tailLost(const std::string& path, const std::string& tail, const std::string& image);
// The state or its tail refused (a link, not a regular file), and a state
// too large for the tables: the run ends before the first take.
std::string takeStateRefused(const std::string& path);
std::string takeStateTooLarge(const std::string& path);
// The last line of a carve that Ctrl-C or SIGTERM ended: while it wrote the
// take file path, or elsewhere.
std::string takeInterrupted(const std::string& path);
std::string carveInterrupted();

// ---- Another backup's song folder, a damaged copy of a file there
// The WARNING of the song list for a song folder whose SONG.VRx names
// another song (its name and this image's, trailing blanks off), and the
// lines of the event lists and takes then not written into it.
std::string foreignSongFolder(const std::string& folder, const std::string& theirs, const std::string& ours);
std::string listNotWrittenForeign(const std::string& path);  // with the leading "\n" of the list lines
std::string takeNotWrittenForeign(const std::string& path);
// A damaged copy that does not replace the file there.
std::string songNotReplaced(const std::string& path);
std::string listNotReplaced(const std::string& path);  // with the leading "\n"

// ---- Output files
std::string cannotCreate(const std::string& kind, const std::string& path);  // kind: SONG, EVENTLST, TAKE
std::string cannotCreateNameFile(const std::string& path);
std::string nameTooLong(const std::string& path);  // shows the first 999 characters
std::string writeFailed(const std::string& path);
// A take file that is read-only (copied back from a CD): not written, the
// carve goes on.
std::string takeReadOnly(const std::string& path);
std::string takeStateReadOnly(const std::string& path);  // nothing is carved

// ---- A damaged or truncated image
// The WARNING after a file whose image bytes the rescue map does not all
// mark rescued (kind: "song record", "event list", "take"), and after a
// take that the end of the image cut short.
std::string damagedFile(const std::string& kind, const std::string& file, uint64_t lost, uint64_t total);
std::string takeCutShort(const std::string& file, uint64_t held);
// The closing line, after tail(), of a carve that cut files short.
std::string endsTooSoon(const std::string& imageName, unsigned files);
// The rescue map beside the image (IMAGE.map): its line after the found
// line, read or not; a lost range's line after the take scan (what: who
// holds its bytes, whether a header may be lost); the closing lines.
std::string mapSummary(const std::string& mapName, uint64_t lostBytes, unsigned ranges);
std::string mapWhole(const std::string& mapName);
std::string mapUnreadable(const std::string& mapName);
// A song folder that is a link or not a folder: each of its files is
// skipped with this line.
std::string songFolderRefused(const std::string& folder, const std::string& file);
std::string lostRange(uint64_t pos, uint64_t size, const std::string& what);
std::string noFileHolds();                  // "no carved file holds them"
std::string noFileHoldsOf(uint64_t bytes);  // "no carved file holds N of them"
std::string headerLost();                   // "a take or event-list header may have been lost there"
std::string imageDamaged(const std::string& imageName, const std::string& mapName, uint64_t lostBytes,
                         unsigned damagedFiles);
std::string mapUnreadableClosing(const std::string& mapName, const std::string& imageName);
// An event list or take whose song the song list lacks: its folder (out +
// "SONG<n>") is made, and this warning follows "Subdirectory created".
std::string songWithoutRecord(int song, const std::string& folder);
// Song records the map marks lost in their number or first name byte: the
// record at pos, or the count records from pos on.
std::string recordLost(uint64_t pos);
std::string recordsLost(uint64_t pos, unsigned count);
// The model recognised from the takes of a backup whose first sector is lost.
std::string recognisedFromTakes();
// The audio of a take whose header was lost, written to file (LOST/...),
// the image bytes [from, to).
std::string lostAudio(const std::string& file, uint64_t from, uint64_t to);
// Whether a run's console says that the end of the image cut a file short;
// whether a line (without its line end) begins as endsTooSoon's.
bool saysCutShort(const std::string& out);
bool isEndsTooSoon(const std::string& line);

// ---- A backup that spans discs: the summary's lines on standard error
std::string continuesOnAnotherDisc(unsigned waiting);
std::string takesJoined(unsigned joined);

// ---- Containers: raw sectors, cue sheets, Nero images
// The line before the size line: the container's kind ("raw", "cue sheet",
// "Nero disc-at-once", "Nero track-at-once") and its data track.
std::string containerLine(const std::string& imageName, const std::string& kind, uint64_t sectors, unsigned size,
                          uint64_t origin, const std::string& dataName);
// A container refused (why: the rest of the line), and the file a cue
// sheet names that cannot be opened or is no regular file.
std::string containerRefused(const std::string& imageName, const std::string& why);
std::string cueDataMissing(const std::string& dataName);
std::string cueDataNotRegular(const std::string& dataName);
// After the container line: its sectors without data, and those whose EDC
// does not match (first: the first such sector of the view).
std::string noDataSectors(const std::string& imageName, unsigned count, uint64_t first);
std::string badEdcSectors(const std::string& imageName, unsigned count, uint64_t first);
// The map's lines when only such sectors are lost (no map beside the image).
std::string noDataSummary(uint64_t lostBytes, unsigned ranges);
std::string noDataDamaged(const std::string& imageName, uint64_t lostBytes, unsigned damagedFiles);
// The WARNING after a file that holds bytes of such sectors.
std::string badEdcFile(const std::string& kind, const std::string& file, uint64_t bad, uint64_t total);

// ---- Disc mode: the rip into cd.hex
std::string ripStart();  // "\nStarting Strip process - need to create .hex\n\n"
std::string noTransferBuffer();
std::string optical();
std::string notOptical();
std::string noHandle();
std::string turSent();  // "Sending SPC1 Test Unit CDB6 command.." (the answer follows on its line)
std::string tocSent();  // "Sending read TOC command.."
std::string done();     // "done.\n"
std::string failed();   // "failed.\n"
std::string goodStatus();
std::string requestFailed();  // the pass-through request was not carried out
std::string unhandledStatus(unsigned status);
// "Sense data, key:ASC:ASCQ: " with "KK:AA:QQ" and the remark, if any.
std::string sense(const std::string& keyAscAscq, const std::string& remark = "");
// The remarks a sense report may carry.
std::string noSenseInfo();       // " - No additional sense info."
std::string mediumNotPresent();  // " - Medium not present."
std::string trayClosed();        // " - Medium not present-tray closed."
std::string trayOpen();          // " - Medium not present-tray open."
std::string notReady();          // "\nDrive is not ready!\n"
std::string tocHeaderFailed();
std::string tocOnlyHeader();
std::string tocUnread();
std::string noLeadOut();
std::string aborting();  // "Aborting process.\n"
std::string totals(unsigned tracks, unsigned sectors);
std::string cannotCreateImage();
std::string sectorLine(unsigned first, unsigned last, double percent);
// "\n\n" and the progress lines of the 32-sector chunks that start below upTo.
std::string ripProgress(unsigned sectors, unsigned upTo = ~0u);
std::string imageWriteFailed();
std::string ripFinished();  // "Process finished." (the carve's size line follows on its line)
std::string deletingImage();
// The rescue of a damaged disc: the passes, why a rip stopped, what stayed
// unread, the kept image and map, and the run's closing lines.
std::string oneSectorLine(unsigned sector, double percent);  // passes 2 and 3
std::string skippedChunk(unsigned first, unsigned last);
std::string secondPass(unsigned sectors);  // "Pass 2, one sector at a time: N sectors\n"
std::string thirdPass(unsigned sectors);   // "Pass 3, the unreadable sectors once more: N sectors\n"
std::string driveGone();
std::string discGone();
std::string discChanged();
std::string interrupted();
std::string unreadableSectors(unsigned lost, unsigned sectors);
std::string notReadYet(unsigned left, unsigned sectors);
std::string sectorRange(unsigned first, unsigned last);  // "  A\n" or "  A to B\n", under the two above
std::string goingOn(const std::string& imageName, unsigned left);
std::string anotherDisc(const std::string& imageName);
std::string rescueComplete();
std::string ripInterrupted(unsigned left);
std::string ripCutShort(unsigned left);
std::string discDamaged(unsigned lost);
std::string keptLines(const std::string& imageName);  // "Image kept as ...", "Map kept as ..."
std::string runAgain();
// A name the rip would keep a file under holds a link, a folder, a FIFO or a
// device: it is never written through.
std::string plantedLeftAlone(const std::string& name);
// A kept map that cannot be read: its image is never written to.
std::string keptMapUnreadable(const std::string& imageName);
// A whole disc-mode run into out ("out/", or "") whose drive letter names no
// CD drive: no image is made or carved, and cd.hex is deleted.
std::string notOpticalRun(const std::string& out);

// ---- The stages of an image-mode run

// A song as its folder shows it: the number as a signed byte, the name as
// cleaned for a file name.
// Windows: what refuses a command line or a typed path before anything is made.
std::string quoteNeverClosed(int arg);
std::string deviceInPath(const std::string& path, const std::string& component);
std::string dotOrSpaceInPath(const std::string& path, const std::string& component);

struct Song {
  int number;
  std::string name;
};

// A run of "b.iso" into out ("out/", or "" for the working folder) up to
// its event-list scan: the banner, the output path's line (there already
// when again), the size and found lines, the model's line, and the song
// list's lines.
std::string opening(const fixture::Image& img, const std::vector<Song>& songs, const std::string& out = "",
                    bool again = false);

// The lines of one of the two scans over the grid, in the order it meets
// the headers: EventLines for the event lists, TakeLines for the takes.
class ScanLines {
 public:
  // A header at H whose list or take is written to path, and the warnings
  // the run gives after it.
  ScanLines& written(uint64_t H, const std::string& path, const std::string& warnings = "");
  // The same for a song the song list lacks: its folder is made first, with a warning.
  ScanLines& orphan(uint64_t H, const std::string& path, int song, const std::string& folder);
  // An event list at H with an impossible length, skipped.
  ScanLines& skipped(uint64_t H, int song, uint32_t length);
  // The scan up to and including the header at H, where the run ends (for
  // a take: its header is found, and the take is not written).
  std::string stopped(uint64_t H) const;
  // The scan to the end of the image (for the event lists: and its
  // closing line).
  std::string all() const;

 protected:
  ScanLines(const fixture::Image& img, bool takes) : takes_(takes), code_(img.m().code), size_(img.size()) {}

 private:
  std::string upTo(uint64_t H) const;
  bool takes_;
  int code_;
  uint64_t size_;
  uint64_t next_ = 0;
  std::string s_;
};

class EventLines : public ScanLines {
 public:
  explicit EventLines(const fixture::Image& img) : ScanLines(img, false) {}
};

class TakeLines : public ScanLines {
 public:
  explicit TakeLines(const fixture::Image& img) : ScanLines(img, true) {}
};

}  // namespace words
