// SPDX-License-Identifier: GPL-3.0-or-later
#include "Words.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#ifndef DISCSIFT_VERSION
#error "DISCSIFT_VERSION must give the version the banner shows"
#endif

namespace words {

// printf into a string.
static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 4095 bytes is cut there by vsnprintf, and the string ends at the cut.
static std::string format(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// ---- The command line and the output path

std::string banner() { return std::string("Discsift version ") + DISCSIFT_VERSION + "\n"; }

std::string usageLines() {
  return "No Valid drive letter or file name specified\n"
         "\nUsage: Discsift [filename.iso (output path)] or [drive letter] (output path)\n";
}

// The 999-byte limit in this message is the same one nameTooLong applies to output file names.
std::string outPathTooLong() { return "Output path is too long: at most 999 bytes are supported\n"; }

std::string dirMade(const std::string& path) { return "Subdirectory created named " + path + "\n"; }

std::string dirExists(const std::string& path) {
  return "Unable to create subdirectory named " + path + ".. already exists?\n";
}

// An empty output path means the working folder, and it gets no folder line at all. Otherwise
// exists picks the "already exists?" line over the "created" line.
std::string outDirLine(const std::string& out, bool exists) {
  if (out.empty()) return "";
  return exists ? dirExists(out) : dirMade(out);
}

std::string unknownOption(const std::string& arg) {
  return "discsift: unknown option '" + arg + "'\nTry 'discsift --help' for more information.\n";
}

std::string tooManyArguments() {
  return "Too many arguments: give an image file or a drive, and an output path;\n"
         "a name with spaces must be put in quotes, as in \"My Backup.iso\"\n"
         "\nUsage: Discsift [filename.iso (output path)] or [drive letter] (output path)\n";
}

std::string emptyOutPath() {
  return "Output path is empty: name a folder, or give none for the working folder\n";
}

// ---- The image

std::string imageNotFound() { return "Input .iso or .hex File Not Found\n"; }

// size is printed in decimal in full, unlike in head.
std::string imageTooLarge(const std::string& imageName, uint64_t size) {
  return "Input file " + imageName + " is " + std::to_string(size) +
         " bytes: images of 4 GiB or more are not supported\n";
}

std::string head(const std::string& imageName, uint64_t size) {
  // The size is cast to unsigned before %09x, so only the bits that fit in unsigned are shown,
  // padded with zeros to nine hex digits. Three empty lines stand between the size and the image
  // name.
  return format("size = %09x\n", static_cast<unsigned>(size)) + "\n\n\n" + imageName +
         " Input File Found - Now Stripping Roland FileSystem\n\n";
}

std::string noData() { return "This is not a valid roland backup file - No Data\n"; }

std::string notABackup() { return "This is not a valid roland backup file\n"; }

std::string readFailed(uint64_t at) {
  // The same byte is printed twice, in decimal and as nine hex digits.
  return format("\nERROR reading the image at byte %llu (0x%09llx): the image cannot be read there\n",
                static_cast<unsigned long long>(at), static_cast<unsigned long long>(at));
}

std::string tail() { return "All Files processed, Come Back Soon!!!!\n"; }

// ---- The song list

std::string listPath(const std::string& out, int code, int song) {
  const fixture::Model& m = fixture::model(code);
  // out is joined directly to "SONG", so it must be empty or end with a separator. For example,
  // out "o/" with song 3 gives "o/SONG3/" followed by the model's event-list name and extension.
  return out + "SONG" + std::to_string(song) + "/" + m.eventListName + m.ext;
}

std::string takePath(const std::string& out, int code, int song, const std::string& takeNumber) {
  const fixture::Model& m = fixture::model(code);
  return out + "SONG" + std::to_string(song) + "/" + m.takePrefix + takeNumber + m.ext;
}

std::string songDirExists(const std::string& folder) {
  return "Unable to create song subdirectory named " + folder + ".. already exists?\n";
}

std::string writingSongFile(const std::string& path) { return "Writing SONG.VRx file " + path + "\n"; }

std::string writingNameFile(const std::string& path) { return "Writing NAME file " + path + "\n"; }

std::string nameFileText(const std::string& cleanName) {
  return "This directory has files for a song named " + cleanName;
}

std::string songLines(const std::string& out, int code, int song, const std::string& cleanName, bool folderExists) {
  const fixture::Model& m = fixture::model(code);
  const std::string folder = out + "SONG" + std::to_string(song);
  // The name file's path puts a separator of its own after the output path.
  const std::string nameFile =
      out.empty() ? folder + "/" + cleanName + ".txt" : out + "/SONG" + std::to_string(song) + "/" + cleanName + ".txt";
  // folderExists chooses between the "already exists?" line and the "created" line for the song
  // folder. For example, out "o/", song 3 and name "Mix" give the folder "o/SONG3", the song file
  // "o/SONG3/SONG" plus the extension, and the name file "o//SONG3/Mix.txt".
  return (folderExists ? songDirExists(folder) : dirMade(folder)) + writingSongFile(folder + "/SONG" + m.ext) +
         writingNameFile(nameFile);
}

std::string songFileRefused(const std::string& out, int code, int song) {
  const std::string folder = out + "SONG" + std::to_string(song);
  // A refused song folder gives two lines: the folder's "already exists?" line, then the failure
  // to create its SONG file.
  return songDirExists(folder) + cannotCreate("SONG", folder + "/SONG" + fixture::model(code).ext);
}

// ---- Event lists

std::string eventScanLine(uint64_t pos, uint64_t fileSize) {
  // Event-scan positions are printed with eight hex digits, while take scans use nine. The "\r"
  // lets each progress line overwrite the one before.
  return format("Searching at %08x File End at %08x\r", static_cast<unsigned>(pos), static_cast<unsigned>(fileSize));
}

// The progress lines of a scan for the model's grid positions in [from, to).
template <class Line>
static std::string scanLines(int code, uint64_t fileSize, uint64_t from, uint64_t to, Line line) {
  std::string s;
  // The walk always starts at the model's scanStart and steps by 4096, so the positions stay on
  // the model's grid. from only filters which ones are printed, and to and fileSize both end the
  // walk. For example, scanStart 0, fileSize 10000 and [0, 10000) give 0, 4096 and 8192.
  for (uint64_t p = fixture::model(code).scanStart; p < to && p < fileSize; p += 4096)
    if (p >= from) s += line(p, fileSize);
  return s;
}

std::string eventScan(int code, uint64_t fileSize, uint64_t from, uint64_t to) {
  return scanLines(code, fileSize, from, to, eventScanLine);
}

std::string eventScanAll(int code, uint64_t fileSize) {
  // A full event scan ends with listsFinished. A full take scan, below, has no closing line.
  return eventScan(code, fileSize, 0, fileSize) + listsFinished();
}

std::string writingList(const std::string& path) { return "\nWriting EVENTLST file " + path + "\n"; }

std::string listCut(const std::string& path, uint64_t held, uint32_t length) {
  return "WARNING: the image ends inside this event list: " + path + " holds " + std::to_string(held) + " of its " +
         std::to_string(length) + " bytes\n";
}

std::string listOverflow(uint32_t length) {
  // %08lX prints the length with eight upper-case hex digits, with no space after "OVERFLOW".
  return format("DANGER WILL MARQUOD!!! EVENT LIST OVERFLOW%08lX\n", static_cast<unsigned long>(length));
}

std::string listSkipped(int song, uint64_t H, uint32_t length) {
  // A skipped list produces the overflow line first, then the warning with the song number and H
  // as nine hex digits.
  return listOverflow(length) +
         format("WARNING: the event list of song %d at byte 0x%09llx claims %u bytes, more than an event list holds: "
                "it is skipped\n",
                song, static_cast<unsigned long long>(H), length);
}

std::string listsFinished() { return "\nEventlist processing finished\n"; }

// ---- Takes

std::string takeScanLine(uint64_t pos, uint64_t fileSize) {
  return format("Searching at %09x File End at %09x\r", static_cast<unsigned>(pos), static_cast<unsigned>(fileSize));
}

std::string takeScan(int code, uint64_t fileSize, uint64_t from, uint64_t to) {
  return scanLines(code, fileSize, from, to, takeScanLine);
}

std::string takeScanAll(int code, uint64_t fileSize) { return takeScan(code, fileSize, 0, fileSize); }

std::string takeFound() { return "\nTAKE FILE found, preparing to write\n"; }

std::string writingTake(const std::string& path) { return "Writing TAKE file " + path + "\n"; }

// ---- Carving again into the same output path

std::string foreignSongFolder(const std::string& folder, const std::string& theirs, const std::string& ours) {
  return "WARNING: the folder " + folder + " holds the song \"" + theirs + "\" of another backup, not this backup's song \"" +
         ours + "\": nothing of this song is written there; carve this backup into an output path of its own\n";
}
std::string listNotWrittenForeign(const std::string& path) {
  return "\nEVENTLST file " + path + " not written: its song folder holds another backup's song\n";
}
std::string takeNotWrittenForeign(const std::string& path) {
  return "TAKE file " + path + " not written: its song folder holds another backup's song\n";
}
std::string songNotReplaced(const std::string& path) {
  return "SONG.VRx file " + path + " not written: this image's copy is damaged and does not replace the record there\n";
}
std::string listNotReplaced(const std::string& path) {
  return "\nEVENTLST file " + path + " not written: this image's copy is damaged and does not replace the list there\n";
}

std::string takeThere(const std::string& path) {
  return "TAKE file " + path + " already holds this take: not written again\n";
}
std::string takeKept(const std::string& path) {
  return "TAKE file " + path + " already holds this take, from an image at least as good: not written again\n";
}
std::string takeCompleted(const std::string& path) {
  return "Completing TAKE file " + path + ", which an earlier run cut short\n";
}
std::string takeRewritten(const std::string& path) {
  return "Rewriting TAKE file " + path + ": this image holds more of the take than the one it was carved from\n";
}
std::string takeBefore(const std::string& path) {
  return "Writing TAKE file " + path + ", this disc's part before the part of a disc carved after it\n";
}
std::string takeCutBefore(const std::string& path) {
  return "TAKE file " + path + " holds a part that an earlier run cut short: carve its disc again to complete it\n";
}
std::string takeContinuedBefore(const std::string& path) {
  return "Writing TAKE file " + path + ", this disc's part before the part of the disc that continues it\n";
}
std::string takeOtherBackup(const std::string& path, const std::string& theirs, const std::string& ours) {
  return "WARNING: TAKE file " + path + " holds a take of the same number from " + theirs + ", not this one of " +
         ours + ": not written. Carve this backup into an output path of its own\n";
}
std::string takeUnknownOrigin(const std::string& path) {
  return "WARNING: TAKE file " + path +
         " holds bytes with no record of where they came from (a carve by an older version, a lost take state): "
         "this part is added after the parts of the discs carved before\n";
}
std::string takeUnorderable(const std::string& path) {
  return "WARNING: TAKE file " + path +
         " holds the part of another disc that ends at the split-file marker, as this one does: their order is "
         "not known, this part is added after the parts of the discs carved before. Carve the discs of the "
         "backup in their order into an output path of its own\n";
}
std::string tailLost(const std::string& path, const std::string& tail, const std::string& image) {
  return "WARNING: the end of TAKE file " + path + ", kept in " + tail +
         " while it was rewritten, is missing or damaged: carve " + image + " again to complete the take\n";
}
std::string takeStateRefused(const std::string& path) { return "ERROR creating TAKE state file named " + path + "\n"; }
std::string takeStateTooLarge(const std::string& path) {
  return "ERROR: the take state " + path +
         " is too large: it may record at most 32768 take files and 65536 parts. Carve into an output path of "
         "its own\n";
}
std::string takeInterrupted(const std::string& path) {
  return "\nTAKE file " + path + " is cut short: the run was interrupted. Run it again to complete the take\n";
}
std::string carveInterrupted() { return "\nThe run was interrupted. Run it again to carve the rest\n"; }

// ---- Output files

std::string cannotCreate(const std::string& kind, const std::string& path) {
  return "ERROR creating " + kind + " output file named " + path + "\n";
}

std::string cannotCreateNameFile(const std::string& path) { return "ERROR creating NAME file named " + path + "\n"; }

std::string nameTooLong(const std::string& path) {
  // Only the first 999 bytes of the path are shown, followed by "..."; a shorter path is shown
  // whole.
  return "ERROR output file name longer than 999 bytes: " + path.substr(0, 999) + "...\n";
}

std::string writeFailed(const std::string& path) {
  return "ERROR writing output file named " + path + " - the disk may be full\n";
}
// How the program says to clear what keeps a file read-only (a hidden
// file's attribute only with -h on Windows).
static std::string clearReadOnly(bool hidden) {
#ifdef _WIN32
  // The hidden flag adds -h to the attrib hint on Windows. POSIX has one hint for both cases.
  return hidden ? "Clear its read-only attribute (attrib -r -h)" : "Clear its read-only attribute (attrib -r)";
#else
  (void)hidden;
  return "Give it write permission (chmod u+w)";
#endif
}
std::string takeReadOnly(const std::string& path) {
  // A take file passes false, so its hint leaves out -h.
  return "ERROR: TAKE file " + path + " is read-only: it is not written. " + clearReadOnly(false) +
         " and carve this image again\n";
}
std::string takeStateReadOnly(const std::string& path) {
  // The take state passes true, so on Windows its hint also clears the hidden attribute.
  return "ERROR: the take state " + path + " is read-only: nothing is carved. " + clearReadOnly(true) +
         " and carve this image again\n";
}

// ---- A damaged or truncated image

std::string songWithoutRecord(int song, const std::string& folder) {
  return "WARNING: the backup's song list has no record for song " + std::to_string(song) + ", so " + folder +
         " holds no song record and no name file\n";
}

std::string recordLost(uint64_t pos) {
  return format("WARNING: the song record at byte 0x%09llx was not rescued: its song number or name is lost, so it "
                "makes no song folder\n",
                static_cast<unsigned long long>(pos));
}

std::string recordsLost(uint64_t pos, unsigned count) {
  // A count of 1 uses the singular message with its own wording, not "the 1 song records".
  if (count == 1) return recordLost(pos);
  return format("WARNING: the %u song records from byte 0x%09llx on were not rescued: their song numbers or names "
                "are lost, so they make no song folders\n",
                count, static_cast<unsigned long long>(pos));
}

std::string recognisedFromTakes() {
  return "WARNING: no model signature: the backup was recognised from its takes: the first sector of the backup is "
         "lost\n";
}

std::string lostAudio(const std::string& file, uint64_t from, uint64_t to) {
  // to is exclusive, so the last byte printed is to - 1. For example, from 0x1000 and to 0x2000
  // print "0x000001000 to 0x000001fff".
  return format("WARNING: %s holds image bytes 0x%09llx to 0x%09llx: the audio of a take whose header, number and "
                "song were lost\n",
                file.c_str(), static_cast<unsigned long long>(from), static_cast<unsigned long long>(to - 1));
}

std::string damagedFile(const std::string& kind, const std::string& file, uint64_t lost, uint64_t total) {
  return "WARNING: damaged " + kind + " " + file + ": " + std::to_string(lost) + " of its " + std::to_string(total) +
         " bytes were unreadable and are zero-filled\n";
}

std::string takeCutShort(const std::string& file, uint64_t held) {
  // held 0 chooses a separate message that calls the file empty.
  if (held == 0) return "WARNING: the image ends before the audio of this take: " + file + " is empty\n";
  return "WARNING: the image ends inside this take: " + file + " holds only its first " + std::to_string(held) +
         " bytes\n";
}

std::string endsTooSoon(const std::string& imageName, unsigned files) {
  // files chooses singular or plural: 1 gives "file is", and any other count gives "files are".
  return "WARNING: the image " + imageName + " ends too soon: " + std::to_string(files) + " carved " +
         (files == 1 ? "file is" : "files are") + " cut short\n";
}

std::string mapSummary(const std::string& mapName, uint64_t lostBytes, unsigned ranges) {
  return "Rescue map " + mapName + ": " + std::to_string(lostBytes) + " bytes in " + std::to_string(ranges) +
         (ranges == 1 ? " range" : " ranges") + " were not rescued\n";
}

std::string mapWhole(const std::string& mapName) {
  return "Rescue map " + mapName + ": every byte of the image was rescued\n";
}

std::string songFolderRefused(const std::string& folder, const std::string& file) {
  return "Song folder " + folder + " is a link or not a folder: " + file + " is not written\n";
}
std::string mapUnreadable(const std::string& mapName) {
  return "Rescue map " + mapName + " cannot be read: the image is carved without it, and damage cannot be ruled out\n";
}

std::string lostRange(uint64_t pos, uint64_t size, const std::string& what) {
  // Sectors are 2048 bytes. For example, pos 2040 and size 16 give last 2055, so s1 = 0 and s2 =
  // 1, printed as "sectors 0 to 1". Bytes 0 to 2047 would give "sector 0".
  const uint64_t last = pos + size - 1, s1 = pos / 2048, s2 = last / 2048;
  const std::string where =
      s1 == s2 ? "sector " + std::to_string(s1) : "sectors " + std::to_string(s1) + " to " + std::to_string(s2);
  return format("WARNING: bytes 0x%09llx to 0x%09llx (", static_cast<unsigned long long>(pos),
                static_cast<unsigned long long>(last)) +
         where + ") were not rescued: " + what + "\n";
}

std::string noFileHolds() { return "no carved file holds them"; }

std::string noFileHoldsOf(uint64_t bytes) { return "no carved file holds " + std::to_string(bytes) + " of them"; }

std::string headerLost() { return "a take or event-list header may have been lost there"; }

std::string imageDamaged(const std::string& imageName, const std::string& mapName, uint64_t lostBytes,
                         unsigned damagedFiles) {
  // Three wordings by count: none, exactly one ("holds"), or a number ("hold").
  const std::string held = damagedFiles == 0   ? "no carved file holds any of them"
                           : damagedFiles == 1 ? "1 carved file holds some of them"
                                               : std::to_string(damagedFiles) + " carved files hold some of them";
  return "WARNING: the image " + imageName + " is damaged: its map " + mapName + " marks " + std::to_string(lostBytes) +
         " bytes as not rescued; " + held + "\n";
}

std::string continuesOnAnotherDisc(unsigned waiting) {
  return "discsift: the backup continues on another disc: " + std::to_string(waiting) +
         (waiting == 1 ? " take waits" : " takes wait") + " for it; carve that disc into the same output path\n";
}

std::string takesJoined(unsigned joined) {
  return "discsift: " + std::to_string(joined) + (joined == 1 ? " take was" : " takes were") + " joined with " +
         (joined == 1 ? "its part" : "their parts") + " from another disc\n";
}

std::string containerLine(const std::string& imageName, const std::string& kind, uint64_t sectors, unsigned size,
                          uint64_t origin, const std::string& dataName) {
  return "The image " + imageName + " is a " + kind + " image: its data track has " + std::to_string(sectors) +
         " sectors of " + std::to_string(size) + " bytes from byte " + std::to_string(origin) + " of " + dataName + "\n";
}

std::string containerRefused(const std::string& imageName, const std::string& why) {
  return "The image " + imageName + " cannot be read: " + why + "\n";
}

std::string cueDataMissing(const std::string& dataName) {
  // The system's reason goes through reason(), so on Windows any wording matches and on POSIX
  // exactly these words are expected.
  return "its data file " + dataName + " cannot be opened: " + reason("No such file or directory");
}

std::string cueDataNotRegular(const std::string& dataName) { return "its data file " + dataName + " is not a regular file"; }

static std::string badSectors(const std::string& imageName, unsigned count, uint64_t first, const std::string& what) {
  return "WARNING: the image " + imageName + " holds " + std::to_string(count) + (count == 1 ? " sector " : " sectors ") +
         what + " (the first: sector " + std::to_string(first) + ")\n";
}

std::string noDataSectors(const std::string& imageName, unsigned count, uint64_t first) {
  return badSectors(imageName, count, first, "without Mode 1 or Mode 2 Form 1 data or with a broken header, zero-filled");
}

std::string badEdcSectors(const std::string& imageName, unsigned count, uint64_t first) {
  return badSectors(imageName, count, first, "whose EDC does not match, carved as read");
}

std::string noDataSummary(uint64_t lostBytes, unsigned ranges) {
  return std::to_string(lostBytes) + " bytes in " + std::to_string(ranges) + (ranges == 1 ? " range" : " ranges") +
         " of the image lie in sectors that hold no data and are zero-filled\n";
}

std::string noDataDamaged(const std::string& imageName, uint64_t lostBytes, unsigned damagedFiles) {
  const std::string held = damagedFiles == 0   ? "no carved file holds any of them"
                           : damagedFiles == 1 ? "1 carved file holds some of them"
                                               : std::to_string(damagedFiles) + " carved files hold some of them";
  return "WARNING: the image " + imageName + " is damaged: " + std::to_string(lostBytes) +
         " bytes lie in sectors that hold no data; " + held + "\n";
}

std::string badEdcFile(const std::string& kind, const std::string& file, uint64_t bad, uint64_t total) {
  return "WARNING: damaged " + kind + " " + file + ": " + std::to_string(bad) + " of its " + std::to_string(total) +
         " bytes lie in sectors whose EDC does not match, carved as read\n";
}

std::string mapUnreadableClosing(const std::string& mapName, const std::string& imageName) {
  return "WARNING: the map " + mapName + " could not be read, so damage to the image " + imageName +
         " cannot be ruled out\n";
}

// What a message says before the path or name put in its place.
static std::string before(const std::string& message, const std::string& placed) {
  // If placed does not occur in message, find gives npos and the whole message is returned.
  return message.substr(0, message.find(placed));
}

bool saysCutShort(const std::string& out) {
  // The mark is passed as the path, so before() cuts each message at the point where its path
  // would start.
  const std::string mark = "\x01";
  // Three wordings are checked: a cut event list, a take with no audio (held 0), and a take cut
  // short (held 1). A match anywhere in out counts, not only at the start of a line.
  for (const std::string& w : {listCut(mark, 0, 0), takeCutShort(mark, 0), takeCutShort(mark, 1)})
    if (out.find(before(w, mark)) != std::string::npos) return true;
  return false;
}

bool isEndsTooSoon(const std::string& line) {
  // Only the words endsTooSoon puts before the image's name are compared, and they must be at the
  // very start of line.
  const std::string start = before(endsTooSoon("\x01", 1), "\x01");
  return line.compare(0, start.size(), start) == 0;
}

// ---- Disc mode

std::string ripStart() { return "\nStarting Strip process - need to create .hex\n\n"; }
std::string noTransferBuffer() { return "Could not allocate the 65536-byte transfer buffer: the disc is not read\n"; }
std::string optical() { return "Drive type is recognised as CDROM/DVD.\n"; }
std::string notOptical() { return "Drive type is not CDROM/DVD, aborting.\n"; }
std::string noHandle() { return "Could not create handle for CD/DVD device.\n"; }
std::string turSent() { return "Sending SPC1 Test Unit CDB6 command.."; }
std::string tocSent() { return "Sending read TOC command.."; }
std::string done() { return "done.\n"; }
std::string failed() { return "failed.\n"; }
std::string goodStatus() { return "Returned good status.\n"; }
std::string requestFailed() { return "DeviceIOControl returned with failed status.\n"; }
std::string unhandledStatus(unsigned status) {
  return format("Command sent but returned with an unhandled status code: %02X\n", status);
}
std::string sense(const std::string& keyAscAscq, const std::string& remark) {
  return "Sense data, key:ASC:ASCQ: " + keyAscAscq + remark + "\n";
}
std::string noSenseInfo() { return " - No additional sense info."; }
std::string mediumNotPresent() { return " - Medium not present."; }
std::string trayClosed() { return " - Medium not present-tray closed."; }
std::string trayOpen() { return " - Medium not present-tray open."; }
std::string notReady() { return "\nDrive is not ready!\n"; }
std::string tocHeaderFailed() { return "Could not return 4 byte Read TOC header.\n"; }
std::string tocOnlyHeader() { return "Could only return 4 byte Read TOC header.\n"; }
std::string tocUnread() { return "Could not read TOC!\n"; }
std::string noLeadOut() { return "Could not find lead-out entry in TOC to determine total sectors on CD!\n"; }
std::string aborting() { return "Aborting process.\n"; }
std::string totals(unsigned tracks, unsigned sectors) {
  return "Total user tracks : " + std::to_string(tracks) + "\nTotal sectors     : " + std::to_string(sectors) + "\n\n";
}
std::string cannotCreateImage() { return "Could not create file!\n"; }
std::string sectorLine(unsigned first, unsigned last, double percent) {
  return format("Reading sector %u to %u  progress: %.1f%%\r", first, last, percent);
}
std::string ripProgress(unsigned sectors, unsigned upTo) {
  std::string s = "\n\n";
  // Sectors go in blocks of 32, each line naming the block's first and last sector, and upTo stops
  // the list early. The percentage is the last sector over the total. For example, 70 sectors give
  // 0 to 31 (44.3%), 32 to 63 (90.0%) and 64 to 69 (98.6%), so the final line stays below 100%.
  for (unsigned a = 0; a < sectors && a < upTo; a += 32) {
    const unsigned b = std::min(a + 32, sectors) - 1;
    s += sectorLine(a, b, double(b) / sectors * 100);
  }
  return s;
}
std::string imageWriteFailed() { return "Write file error!\n"; }
std::string ripFinished() { return "Process finished."; }
std::string deletingImage() { return "\nDeleting temporary cd.hex file\n"; }
std::string oneSectorLine(unsigned sector, double percent) {
  return format("Reading sector %u  progress: %.1f%%\r", sector, percent);
}
std::string skippedChunk(unsigned first, unsigned last) {
  return format("Skipped sectors %u to %u: read one by one after the rest of the disc\n", first, last);
}
std::string secondPass(unsigned sectors) { return format("Pass 2, one sector at a time: %u sectors\n", sectors); }
std::string thirdPass(unsigned sectors) {
  return format("Pass 3, the unreadable sectors once more: %u sectors\n", sectors);
}
std::string driveGone() { return "The drive does not answer any more.\n"; }
std::string discGone() { return "There is no disc in the drive any more.\n"; }
std::string discChanged() { return "The disc in the drive was changed.\n"; }
std::string interrupted() { return "Interrupted.\n"; }
std::string unreadableSectors(unsigned lost, unsigned sectors) {
  return format("Unreadable sectors: %u of %u, zero-filled in the image\n", lost, sectors);
}
std::string notReadYet(unsigned left, unsigned sectors) {
  return format("Sectors not read yet: %u of %u\n", left, sectors);
}
std::string sectorRange(unsigned first, unsigned last) {
  // A range of one sector prints only that sector's number.
  return first == last ? format("  %u\n", first) : format("  %u to %u\n", first, last);
}
std::string goingOn(const std::string& imageName, unsigned left) {
  return "Going on with the rescue in " + imageName + ": " + std::to_string(left) + " sectors not read yet\n\n";
}
std::string anotherDisc(const std::string& imageName) { return imageName + " holds another disc: it is left alone\n"; }
std::string rescueComplete() { return "The rescue is complete: every sector of the disc has been read.\n"; }
std::string ripInterrupted(unsigned left) { return format("The rip was interrupted. Sectors not read: %u\n", left); }
std::string ripCutShort(unsigned left) { return format("The rip was cut short. Sectors not read: %u\n", left); }
std::string discDamaged(unsigned lost) {
  return format("The disc is damaged. Unreadable sectors: %u, zero-filled in the image\n", lost);
}
std::string keptLines(const std::string& imageName) {
  return "Image kept as " + imageName + "\nMap kept as " + imageName + ".map\n";
}
std::string plantedLeftAlone(const std::string& name) {
  return name + " is a link or not a regular file: it is left alone\n";
}
std::string keptMapUnreadable(const std::string& imageName) {
  return "Rescue map " + imageName + ".map cannot be read: " + imageName + " is left alone\n";
}
std::string runAgain() { return "Run discsift again with this disc to retry the sectors not read.\n"; }
std::string notOpticalRun(const std::string& out) {
  return banner() + outDirLine(out) + ripStart() + notOptical() + imageNotFound() + deletingImage();
}

// ---- The stages of an image-mode run

std::string opening(const fixture::Image& img, const std::vector<Song>& songs, const std::string& out, bool again) {
  // The image name is fixed as "b.iso", so this text matches only runs given an image of that
  // name. again decides both the output-path line and each song folder's line.
  std::string s = banner() + outDirLine(out, again) + head("b.iso", img.size()) + img.m().message;
  for (const Song& g : songs) s += songLines(out, img.m().code, g.number, g.name, again);
  return s;
}

std::string ScanLines::upTo(uint64_t H) const {
  // H + 1 makes the range inclusive, so the scan lines run from next_ through H. In take mode the
  // "TAKE FILE found" line follows.
  return takes_ ? s_ + takeScan(code_, size_, next_, H + 1) + takeFound() : s_ + eventScan(code_, size_, next_, H + 1);
}

ScanLines& ScanLines::written(uint64_t H, const std::string& path, const std::string& warnings) {
  // next_ moves past H, so the next call prints only the positions after this one. The calls must
  // come in rising order of H.
  s_ = upTo(H) + (takes_ ? writingTake(path) : writingList(path)) + warnings;
  next_ = H + 1;
  return *this;
}

ScanLines& ScanLines::orphan(uint64_t H, const std::string& path, int song, const std::string& folder) {
  const std::string made = dirMade(folder) + songWithoutRecord(song, folder);
  // For an event list, the leading newline of writingList is moved ahead of the folder lines, so
  // the blank line comes before "Subdirectory created".
  s_ = upTo(H) + (takes_ ? made + writingTake(path) : "\n" + made + writingList(path).substr(1));
  next_ = H + 1;
  return *this;
}

ScanLines& ScanLines::skipped(uint64_t H, int song, uint32_t length) {
  s_ = upTo(H) + listSkipped(song, H, length);
  next_ = H + 1;
  return *this;
}

std::string ScanLines::stopped(uint64_t H) const { return upTo(H); }

std::string ScanLines::all() const {
  // The remaining scan runs to the end of the file. Only event lists close with listsFinished.
  return takes_ ? s_ + takeScan(code_, size_, next_, size_)
                : s_ + eventScan(code_, size_, next_, size_) + listsFinished();
}

// What stands for a reason on Windows: a byte no line of the program holds.
static const char kAnyReason = '\x1f';

std::string reason(const std::string& posixWords) {
#ifdef _WIN32
  (void)posixWords;
  // On Windows the expected text carries the single placeholder byte in place of the reason's
  // words, and sameUpToReasons accepts any words there.
  return std::string(1, kAnyReason);
#else
  return posixWords;
#endif
}

bool sameUpToReasons(const std::string& text, const std::string& want) {
  size_t t = 0, w = 0;
  for (;;) {
    // Each placeholder in want stands for one or more bytes of text, up to the next newline or the
    // end of text. Everything else must match exactly.
    const size_t mark = want.find(kAnyReason, w);
    // With no placeholder left, the rest of text must equal the rest of want exactly, so extra
    // trailing output fails.
    if (mark == std::string::npos) return text.compare(t, std::string::npos, want, w, std::string::npos) == 0;
    if (text.compare(t, mark - w, want, w, mark - w) != 0) return false;
    t += mark - w;
    const size_t end = std::min(text.find('\n', t), text.size());
    // An empty reason does not match. For example, want "cannot: X\nok", with X the placeholder,
    // against "cannot: No such file\nok": the first 8 bytes match, t skips to the newline at 20, w
    // moves to 9, and "\nok" matches "\nok".
    if (end == t) return false;
    t = end;
    w = mark + 1;
  }
}

std::string quoteNeverClosed(int arg) {
  // arg is printed as given, so the caller decides how arguments are counted.
  return "Argument " + std::to_string(arg) + " holds a double quote that is never closed: no Windows path holds one\n";
}

std::string deviceInPath(const std::string& path, const std::string& component) {
  return "Path " + path + " cannot be used: " + component + " is the name of a Windows device\n";
}

std::string dotOrSpaceInPath(const std::string& path, const std::string& component) {
  return "Path " + path + " cannot be used: Windows drops the dot or space that ends " + component + "\n";
}

}  // namespace words
