// Disc mode: whole runs of the program on a simulated drive. The drive
// holds a backup disc (a built image), answers with scripted outcomes, and
// logs every kernel call; the program rips the disc into cd.hex, carves it
// exactly as image mode does, and deletes it.
#include <gtest/gtest.h>

#include <cstdio>

#include "Cli.h"

#ifndef DISCSIFT_SIMDRIVE_BIN
#error "DISCSIFT_SIMDRIVE_BIN must name the program built on the simulated drive"
#endif

using namespace cli;
using fixture::Bytes;
using fixture::Image;

namespace {

// The rip's lines, short: the program's words (Words.h), and the steps of
// a drive that answers at the first try.
const std::string kStart = ripStart();
const std::string kOptical = optical();
const std::string kNotOptical = notOptical();
const std::string kTur = turSent();
const std::string kGood = kTur + done() + goodStatus();
const std::string kReady = "\n" + kGood + "\n";
const std::string kToc = tocSent() + done();
const std::string kAbort = aborting();
const std::string kNoImage = imageNotFound();
const std::string kDelete = deletingImage();
const std::string kOut = dirMade("out/");

// "\n\n" and the progress lines of the chunks that start below `upTo`.
std::string progress(unsigned sectors, unsigned upTo = ~0u) { return ripProgress(sectors, upTo); }

// The log lines of the simulated drive.
const std::string kQueryE = "GetDriveTypeA E:\\ -> 5\n";
const std::string kOpenE = "CreateFileA \\\\.\\E: C0000000 -> opened\n";
const std::string kTurGood = "DeviceIoControl CDB 00 00 00 00 00 00 -> status 00\n";
const std::string kTocHeader = "DeviceIoControl CDB 43 00 00 00 00 00 00 00 04 00 -> status 00\n";
const std::string kTocWhole = "DeviceIoControl CDB 43 00 00 00 00 00 00 00 14 00 -> status 00\n";
const std::string kClose = "CloseHandle -> closed\n";

std::string readLog(unsigned lba, unsigned n, const std::string& result = "status 00") {
  char buf[128];
  snprintf(buf, sizeof buf, "DeviceIoControl CDB 28 00 %02X %02X %02X %02X 00 %02X %02X 00 -> ",
           lba >> 24, (lba >> 16) & 0xFF, (lba >> 8) & 0xFF, lba & 0xFF, n >> 8, n & 0xFF);
  return buf + result + "\n";
}

std::string senseLog(const std::string& kaq) {  // "02 04 01"
  return "sense 70 00 " + kaq.substr(0, 2) + " 00 00 00 00 0A 00 00 00 00 " + kaq.substr(3) +
         " 00 00 00 00";
}

Bytes sectors(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n * 2048)); }

// A sandbox with a simulated drive; the drive's files live in drive/.
struct Disc {
  Sandbox box;

  Result run(const std::string& directives, const std::vector<std::string>& args = {"E", "out"},
             RunOptions o = {}) const {
    box.mkdir("drive");
    box.write("drive/drive.cfg", fixture::bytesOf(directives + "log drive/log\n"));
    o.binary = DISCSIFT_SIMDRIVE_BIN;
    o.env.push_back({"DISCSIFT_SIMDRIVE", "drive/drive.cfg"});
    return box.run(args, o);
  }
  void medium(const Bytes& b) const {
    box.mkdir("drive");
    box.write("drive/disc.iso", b);
  }
  std::string log() const { return box.read("drive/log"); }
  Tree tree() const { return box.tree("", {"drive"}); }
};

// What image mode prints after its banner and writes, for this image
// carved as cd.hex into out/.
struct Carve {
  std::string strip;
  Tree tree;
};

Carve carve(const Bytes& image) {
  Sandbox box;
  box.write("cd.hex", image);
  Result r = box.run({"cd.hex", "out"});
  std::string prefix = banner() + kOut;
  EXPECT_EQ(r.out.substr(0, prefix.size()), prefix);
  return {r.out.substr(prefix.size()), box.tree("", {"cd.hex"})};
}

Bytes backupDisc() { return fixture::sampleImage(1).padToSector().bytes(); }

}  // namespace

TEST(DiscMode, RipsTheDiscCarvesItAndDeletesTheImage) {
  Bytes disc = backupDisc();
  unsigned n = static_cast<unsigned>(disc.size() / 2048);
  ASSERT_GT(n % 32, 0u);  // a shorter last chunk
  Carve want = carve(disc);
  Disc d;
  d.medium(disc);
  // Only the first character names the drive: D: is drive D.
  Result r = d.run("optical D\nmedium drive/disc.iso\n", {"D:", "out"});
  EXPECT_EQ(r.out, banner() + kOut + kStart + kOptical + kReady + kToc + totals(1, n) + progress(n) + ripFinished() +
                       want.strip + kDelete);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(d.tree(), want.tree);  // the songs, and no cd.hex

  std::string log = "GetDriveTypeA D:\\ -> 5\nCreateFileA \\\\.\\D: C0000000 -> opened\n" + kTurGood +
                    kTocHeader + kTocWhole;
  for (unsigned a = 0; a < n; a += 32) log += readLog(a, std::min(32u, n - a));
  EXPECT_EQ(d.log(), log + kClose);
}

TEST(DiscMode, ReadOnlyDriveIsOpenedWithoutAWord) {
  Bytes disc = sectors(backupDisc(), 40);
  Disc rw, ro;
  rw.medium(disc);
  ro.medium(disc);
  Result a = rw.run("medium drive/disc.iso\n");
  Result b = ro.run("medium drive/disc.iso\nopen ro\n");
  EXPECT_EQ(b.out, a.out);
  EXPECT_NE(b.out.find(ripFinished()), std::string::npos);
  EXPECT_EQ(ro.tree(), rw.tree());
  EXPECT_EQ(ro.log(), kQueryE + "CreateFileA \\\\.\\E: C0000000 -> refused\n"
                               "CreateFileA \\\\.\\E: 80000000 -> opened\n" +
                          kTurGood + kTocHeader + kTocWhole + readLog(0, 32) + readLog(32, 8) + kClose);
}

TEST(DiscMode, DriveThatBecomesReadyOnTheThirdTry) {
  Bytes disc = sectors(backupDisc(), 40);
  Carve want = carve(disc);
  Disc d;
  d.medium(disc);
  Result r = d.run("medium drive/disc.iso\non tur #1 check 02 04 01\non tur #2 check 06 29 00\n");
  EXPECT_EQ(r.out, banner() + kOut + kStart + kOptical + "\n" + kTur + done() + sense("02:04:01") + kTur + done() +
                       sense("06:29:00") + kGood + "\n" + kToc + totals(1, 40) + progress(40) + ripFinished() +
                       want.strip + kDelete);
  EXPECT_EQ(d.tree(), want.tree);
}

// Runs that end before the image is created: no "Process finished.", the
// carve finds no image, and the log shows how far the drive got.
struct NoImageCase {
  const char* what;
  std::string directives;
  std::string args0;
  std::string rip;  // between the start lines and "Input ... Not Found"
  std::string log;
};

void PrintTo(const NoImageCase& c, std::ostream* os) { *os << c.what; }

class RipFailsEarly : public ::testing::TestWithParam<NoImageCase> {};

TEST_P(RipFailsEarly, NoImageIsCarved) {
  const NoImageCase& c = GetParam();
  Disc d;
  d.medium(sectors(backupDisc(), 40));
  Result r = d.run(c.directives, {c.args0, "out"});
  EXPECT_EQ(r.out, banner() + kOut + kStart + c.rip + kNoImage + kDelete);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(d.log(), c.log);
  EXPECT_EQ(d.tree(), (Tree{{"out/", ""}}));
}

const std::string kTurCheck = "DeviceIoControl CDB 00 00 00 00 00 00 -> status 02, ";
const std::string kNotReady = notReady() + kAbort;

INSTANTIATE_TEST_SUITE_P(
    Table, RipFailsEarly,
    ::testing::Values(
        NoImageCase{"not_optical", "medium drive/disc.iso\n", "F", kNotOptical, "GetDriveTypeA F:\\ -> 1\n"},
        NoImageCase{"letter_a_is_never_a_drive_here_either", "optical E\nmedium drive/disc.iso\n", "a", kNotOptical,
                    "GetDriveTypeA a:\\ -> 1\n"},
        NoImageCase{"empty_argument_is_the_letter_nul", "medium drive/disc.iso\n", "", kNotOptical,
                    "GetDriveTypeA \\0:\\ -> 1\n"},
        NoImageCase{"both_opens_refused", "medium drive/disc.iso\nopen none\n", "E", kOptical + noHandle(),
                    kQueryE + "CreateFileA \\\\.\\E: C0000000 -> refused\n"
                              "CreateFileA \\\\.\\E: 80000000 -> refused\n"},
        NoImageCase{"empty_drive_tried_three_times", "", "E",
                    kOptical + "\n" + kTur + done() + sense("02:3A:01", trayClosed()) + kTur + done() +
                        sense("02:3A:01", trayClosed()) + kTur + done() + sense("02:3A:01", trayClosed()) + kNotReady,
                    kQueryE + kOpenE + kTurCheck + senseLog("02 3A 01") + "\n" + kTurCheck + senseLog("02 3A 01") +
                        "\n" + kTurCheck + senseLog("02 3A 01") + "\n" + kClose},
        NoImageCase{"requests_not_carried_out", "medium drive/disc.iso\non tur * fail\n", "E",
                    kOptical + "\n" + kTur + failed() + requestFailed() + kTur + failed() + requestFailed() + kTur +
                        failed() + requestFailed() + kNotReady,
                    kQueryE + kOpenE +
                        "DeviceIoControl CDB 00 00 00 00 00 00 -> not carried out\n"
                        "DeviceIoControl CDB 00 00 00 00 00 00 -> not carried out\n"
                        "DeviceIoControl CDB 00 00 00 00 00 00 -> not carried out\n" +
                        kClose},
        NoImageCase{"busy_drive", "medium drive/disc.iso\non tur * status 08\n", "E",
                    kOptical + "\n" + kTur + done() + unhandledStatus(0x08) + kTur + done() + unhandledStatus(0x08) +
                        kTur + done() + unhandledStatus(0x08) + kNotReady,
                    kQueryE + kOpenE +
                        "DeviceIoControl CDB 00 00 00 00 00 00 -> status 08\n"
                        "DeviceIoControl CDB 00 00 00 00 00 00 -> status 08\n"
                        "DeviceIoControl CDB 00 00 00 00 00 00 -> status 08\n" +
                        kClose},
        NoImageCase{"toc_header_not_carried_out", "medium drive/disc.iso\non toc #1 fail\n", "E",
                    kOptical + kReady + tocSent() + failed() + tocHeaderFailed() + tocUnread() + kAbort,
                    kQueryE + kOpenE + kTurGood +
                        "DeviceIoControl CDB 43 00 00 00 00 00 00 00 04 00 -> not carried out\n" + kClose},
        NoImageCase{"toc_header_check_condition", "medium drive/disc.iso\non toc #1 check 05 24 00\n", "E",
                    kOptical + kReady + kToc + sense("05:24:00") + tocUnread() + kAbort,
                    kQueryE + kOpenE + kTurGood + "DeviceIoControl CDB 43 00 00 00 00 00 00 00 04 00 -> status 02, " +
                        senseLog("05 24 00") + "\n" + kClose},
        NoImageCase{"toc_not_carried_out", "medium drive/disc.iso\non toc #2 fail\n", "E",
                    kOptical + kReady + tocSent() + failed() + tocOnlyHeader() + tocUnread() + kAbort,
                    kQueryE + kOpenE + kTurGood + kTocHeader +
                        "DeviceIoControl CDB 43 00 00 00 00 00 00 00 14 00 -> not carried out\n" + kClose},
        NoImageCase{"toc_unhandled_status", "medium drive/disc.iso\non toc #2 status 18\n", "E",
                    kOptical + kReady + kToc + unhandledStatus(0x18) + tocUnread() + kAbort,
                    kQueryE + kOpenE + kTurGood + kTocHeader +
                        "DeviceIoControl CDB 43 00 00 00 00 00 00 00 14 00 -> status 18\n" + kClose},
        // The header alone: no second stage and no "done.", so the lead-out
        // message goes on the same line.
        NoImageCase{"toc_data_length_zero", "medium drive/disc.iso\ntocbytes 00 00 01 01\n", "E",
                    kOptical + kReady + tocSent() + noLeadOut() + kAbort,
                    kQueryE + kOpenE + kTurGood + kTocHeader + kClose},
        NoImageCase{"no_lead_out", "medium drive/disc.iso\ntocbytes 00 0A 01 01 00 14 01 00 00 00 00 00\n", "E",
                    kOptical + kReady + kToc + noLeadOut() + kAbort,
                    kQueryE + kOpenE + kTurGood + kTocHeader +
                        "DeviceIoControl CDB 43 00 00 00 00 00 00 00 0C 00 -> status 00\n" + kClose}),
    [](const ::testing::TestParamInfo<NoImageCase>& i) { return std::string(i.param.what); });

TEST(DiscMode, OldImageIsDeletedEvenWhenTheDriveIsUnusable) {
  Disc d;
  d.box.write("cd.hex", fixture::sampleImage(1));
  Result r = d.run("optical E\n", {"F"});
  EXPECT_EQ(r.out, notOpticalRun(""));
  EXPECT_EQ(d.tree(), Tree{});
}

TEST(DiscMode, NoTransferBufferNoRip) {
  Disc d;
  d.medium(backupDisc());
  d.box.write("cd.hex", fixture::sampleImage(1));
  Result r = d.run("medium drive/disc.iso\nno-buffer\n");
  EXPECT_EQ(r.out, banner() + kOut + kStart + noTransferBuffer());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(d.log(), "");  // the drive is never touched
  EXPECT_EQ(d.tree(), (Tree{{"out/", ""}}));
}

TEST(DiscMode, LeadOutAtZeroGivesAnEmptyImage) {
  Disc d;
  d.medium({});
  Result r = d.run("medium drive/disc.iso\n");
  EXPECT_EQ(r.out, banner() + kOut + kStart + kOptical + kReady + kToc + totals(1, 0) + "\n\n" + ripFinished() +
                       head("cd.hex", 0) + noData() + kDelete);
  EXPECT_EQ(d.log(), kQueryE + kOpenE + kTurGood + kTocHeader + kTocWhole + kClose);  // no READ(10)
}

TEST(DiscMode, ThirtyThreeSectorsAreTwoChunks) {
  Image img(1);
  img.song(1, "ONLY").padTo(33 * 2048);
  Carve want = carve(img.bytes());
  Disc d;
  d.medium(img.bytes());
  Result r = d.run("medium drive/disc.iso\n");
  EXPECT_EQ(r.out, banner() + kOut + kStart + kOptical + kReady + kToc + totals(1, 33) + "\n\n" +
                       sectorLine(0, 31, 93.9) + sectorLine(32, 32, 97.0) + ripFinished() + want.strip + kDelete);
  EXPECT_NE(want.strip.find("size = 000010800\n"), std::string::npos);  // 67584 bytes
  EXPECT_EQ(d.tree(), want.tree);
  EXPECT_EQ(d.log(), kQueryE + kOpenE + kTurGood + kTocHeader + kTocWhole + readLog(0, 32) +
                         readLog(32, 1) + kClose);
}

// A 600 MB disc whose sectors the drive makes up.
TEST(DiscMode, ThreeHundredThousandSectors) {
  Disc d;
#ifndef _WIN32
  // The image goes to /dev/null: the carve then sees an empty file.
  Result r = d.run("synthetic 300000\nimage-to-null cd.hex\n");
  const std::string carved = head("cd.hex", 0) + noData();
#else
  // Windows has no null device to link the image to: the whole image is
  // written and carved (its sectors are no backup).
  Result r = d.run("synthetic 300000\n");
  const std::string carved = head("cd.hex", 300000ull * 2048) + notABackup() + tail();
#endif
  std::string p = progress(300000);
  const std::string last = sectorLine(299968, 299999, 100.0);
  EXPECT_EQ(p.substr(p.size() - last.size()), last);
  EXPECT_EQ(r.out, banner() + kOut + kStart + kOptical + kReady + kToc + totals(1, 300000) + p + ripFinished() +
                       carved + kDelete);
  EXPECT_EQ(d.tree(), (Tree{{"out/", ""}}));
}

// Failures part-way: the partial image is carved as far as it goes, then
// deleted; "Process finished." never appears.
struct PartialCase {
  const char* what;
  std::string directives;
  unsigned chunksWritten;
  std::string failure;  // after the failing chunk's progress line
  std::string lastLog;  // the failing chunk's log line
  long fileSizeLimit;
};

void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.what; }

class RipFailsPartWay : public ::testing::TestWithParam<PartialCase> {};

TEST_P(RipFailsPartWay, PartialImageIsCarvedThenDeleted) {
  const PartialCase& c = GetParam();
  Bytes disc = backupDisc();  // 100 sectors
  unsigned n = static_cast<unsigned>(disc.size() / 2048);
  ASSERT_EQ(n, 100u);
  Carve want = carve(sectors(disc, c.chunksWritten * 32));
#ifdef _WIN32
  if (c.fileSizeLimit >= 0) GTEST_SKIP() << "Windows has no file size limit to make the write fail";
#endif
  Disc d;
  d.medium(disc);
  RunOptions o;
  o.fileSizeLimit = c.fileSizeLimit;
  Result r = d.run("medium drive/disc.iso\n" + c.directives, {"E", "out"}, o);
  EXPECT_EQ(r.out, banner() + kOut + kStart + kOptical + kReady + kToc + totals(1, n) +
                       progress(n, (c.chunksWritten + 1) * 32) + c.failure + want.strip + kDelete);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(d.tree(), want.tree);
  std::string log = kQueryE + kOpenE + kTurGood + kTocHeader + kTocWhole;
  for (unsigned k = 0; k < c.chunksWritten + (c.fileSizeLimit < 0 ? 0 : 1); k++) log += readLog(k * 32, 32);
  EXPECT_EQ(d.log(), log + c.lastLog + kClose);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RipFailsPartWay,
    ::testing::Values(PartialCase{"check_condition_at_sector_64", "on read10 @64 check 03 11 00\n", 2,
                                  "\n" + sense("03:11:00") + "\n" + kAbort,
                                  readLog(64, 32, "status 02, " + senseLog("03 11 00")), -1},
                      PartialCase{"request_not_carried_out", "on read10 #2 fail\n", 1, requestFailed() + kAbort,
                                  readLog(32, 32, "not carried out"), -1},
                      PartialCase{"unhandled_status_on_the_first_chunk", "on read10 #1 status 28\n", 0,
                                  unhandledStatus(0x28) + kAbort, readLog(0, 32, "status 28"), -1},
                      // The file may grow to two chunks: the third one's write fails.
                      PartialCase{"write_error", "", 2, imageWriteFailed() + kAbort, "", 2 * 65536}),
    [](const ::testing::TestParamInfo<PartialCase>& i) { return std::string(i.param.what); });

// The product binary: on Linux the letters A to C name no drive.
TEST(DiscMode, LinuxLetterThatNamesNoDrive) {
  Sandbox box;
  Result r = box.run({"B", "out"});
  EXPECT_EQ(r.out, notOpticalRun("out/"));
  EXPECT_EQ(r.status, 0);
}
