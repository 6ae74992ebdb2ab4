// SPDX-License-Identifier: GPL-3.0-or-later
// Disc mode: whole runs of the program on a simulated drive. The drive
// holds a backup disc (a built image), answers with scripted outcomes, and
// logs every kernel call; the program rips the disc into cd.hex, carves it
// exactly as image mode does, and deletes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <tuple>

#include "Cli.h"
#include "SimDrive.h"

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
  // The map of an old cd.hex goes with it: it says nothing of the new rip.
  d.box.write("cd.hex.map", fixture::bytesOf("0x0 +\n0x0 0x800000 -\n"));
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
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(d.log(), c.log);
  // The output folder the run made holds nothing, and goes again.
  EXPECT_EQ(d.tree(), Tree{});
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

// A cd.hex and its map are the user's until a rip writes over them: a
// drive that cannot be used leaves them as they were.
TEST(DiscMode, OldImageIsKeptWhenTheDriveIsUnusable) {
  Disc d;
  const Tree old = {{"cd.hex", str(fixture::sampleImage(1).bytes())}, {"cd.hex.map", "0x0 +\n0x0 0x800 -\n"}};
  for (const auto& [name, bytes] : old) d.box.write(name, fixture::bytesOf(bytes));
  Result r = d.run("optical E\n", {"F"});
  EXPECT_EQ(r.out, notOpticalRun(""));
  EXPECT_EQ(d.tree(), old);
}

TEST(DiscMode, NoTransferBufferNoRip) {
  Disc d;
  d.medium(backupDisc());
  d.box.write("cd.hex", fixture::sampleImage(1));
  Result r = d.run("medium drive/disc.iso\nno-buffer\n");
  EXPECT_EQ(r.out, banner() + kOut + kStart + noTransferBuffer());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(d.log(), "");  // the drive is never touched
  // The output folder it made is empty, and removed; cd.hex is left alone.
  EXPECT_EQ(d.tree(), (Tree{{"cd.hex", str(fixture::sampleImage(1).bytes())}}));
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
  // The image goes to /dev/null: the carve then finds no image.
  Result r = d.run("synthetic 300000\nimage-to-null cd.hex\n");
  const std::string carved = imageNotFound();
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
  EXPECT_EQ(d.tree(), Tree{});  // the output folder it made is empty, and removed
}

// Damaged discs. The progress lines of pass 1 for the chunks that start in
// [from, to), and of a sector-by-sector pass over `count` sectors from
// `first`.
std::string chunkLines(unsigned n, unsigned from, unsigned to) {
  std::string s;
  for (unsigned a = from; a < n && a < to; a += 32) {
    unsigned b = std::min(a + 32, n) - 1;
    s += sectorLine(a, b, double(b) / n * 100);
  }
  return s;
}

std::string sectorLines(unsigned first, unsigned count) {
  std::string s;
  for (unsigned k = 0; k < count; k++) s += oneSectorLine(first + k, double(k + 1) / count * 100);
  return s;
}

// The READ(10) commands of the drive's log: first sector, count, delivered.
struct LoggedRead {
  unsigned lba, count;
  bool good;
};

std::vector<LoggedRead> readsOf(const std::string& log) {
  std::vector<LoggedRead> r;
  size_t p = 0;
  const std::string cmd = "DeviceIoControl CDB 28 00 ";
  while ((p = log.find(cmd, p)) != std::string::npos) {
    unsigned b[8];
    sscanf(log.c_str() + p + cmd.size(), "%x %x %x %x %x %x %x %x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
           &b[6], &b[7]);
    size_t end = log.find('\n', p);
    bool good = log.compare(end - 9, 9, "status 00") == 0;
    r.push_back({(b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3], (b[5] << 8) | b[6], good});
    p = end;
  }
  return r;
}

// The kept image's map as (first sector, last sector, status), from the
// lines of the map file that are not comments and follow its status line.
std::vector<std::tuple<unsigned, unsigned, char>> mapOf(const std::string& text) {
  std::vector<std::tuple<unsigned, unsigned, char>> m;
  std::istringstream in(text);
  bool statusLine = true;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (statusLine) {
      statusLine = false;
      continue;
    }
    unsigned long long pos = 0, size = 0;
    char st = 0;
    if (sscanf(line.c_str(), "%llx %llx %c", &pos, &size, &st) == 3)
      m.emplace_back(unsigned(pos / 2048), unsigned((pos + size) / 2048 - 1), st);
  }
  return m;
}

const std::string kAgain = runAgain();

// What image mode prints and writes for a kept image with its map beside
// it, under its own name: a disc-mode run on the damaged disc must carve
// exactly that.
Carve carveKept(const std::string& name, const Bytes& image, const std::string& map) {
  Sandbox box;
  box.write(name, image);
  box.write(name + ".map", fixture::bytesOf(map));
  Result r = box.run({name, "out"});
  std::string prefix = banner() + kOut;
  EXPECT_EQ(r.out.substr(0, prefix.size()), prefix);
  return {r.out.substr(prefix.size()), box.tree()};
}

// A chunk that fails once is skipped, read sector by sector after the rest
// of the disc, and the run ends as a healthy one.
struct OnceCase {
  const char* what;
  std::string directives;
  unsigned chunk;        // the failing chunk
  std::string failure;   // after its progress line
  std::string logLines;  // its log line, and the probe's
};

void PrintTo(const OnceCase& c, std::ostream* os) { *os << c.what; }

class ChunkFailsOnce : public ::testing::TestWithParam<OnceCase> {};

TEST_P(ChunkFailsOnce, IsReadSectorBySectorAndTheRunEndsAsAHealthyOne) {
  const OnceCase& c = GetParam();
  Bytes disc = backupDisc();
  unsigned n = static_cast<unsigned>(disc.size() / 2048), a = c.chunk * 32;
  Carve want = carve(disc);
  Disc d;
  d.medium(disc);
  Result r = d.run("medium drive/disc.iso\n" + c.directives);
  EXPECT_EQ(r.out, banner() + kOut + kStart + kOptical + kReady + kToc + totals(1, n) + "\n\n" +
                       chunkLines(n, 0, a + 1) + "\n" + c.failure + skippedChunk(a, a + 31) + chunkLines(n, a + 32, n) +
                       "\n\n" + secondPass(32) + sectorLines(a, 32) + ripFinished() +
                       want.strip + kDelete);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(d.tree(), want.tree);
  std::string log = kQueryE + kOpenE + kTurGood + kTocHeader + kTocWhole;
  for (unsigned k = 0; k < n; k += 32) log += k == a ? c.logLines : readLog(k, std::min(32u, n - k));
  for (unsigned k = a; k < a + 32; k++) log += readLog(k, 1);
  EXPECT_EQ(d.log(), log + kClose);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChunkFailsOnce,
    ::testing::Values(
        OnceCase{"check_condition", "on read10 #3 check 03 11 00\n", 2, sense("03:11:00"),
                 readLog(64, 32, "status 02, " + senseLog("03 11 00"))},
        OnceCase{"request_not_carried_out", "on read10 #2 fail\n", 1, requestFailed(),
                 readLog(32, 32, "not carried out") + kTurGood},
        OnceCase{"unhandled_status_on_the_first_chunk", "on read10 #1 status 28\n", 0, unhandledStatus(0x28),
                 readLog(0, 32, "status 28")}),
    [](const ::testing::TestParamInfo<OnceCase>& i) { return std::string(i.param.what); });

// A backup of one song whose takes span several sectors, with padding
// sectors after the last take, as a CD-R has before its lead-out.
struct Layout {
  Bytes bytes;
  size_t take1, take1End, take2, take2End;
};

Layout damageLayout() {
  Layout l;
  Image img(1);
  img.song(1, "SCRATCHED");
  size_t end = 0;
  img.eventList(img.grid(0), 1, fixture::audio(900, 7), {}, &end);
  l.take1 = img.gridAtOrAfter(end);
  l.take1End = img.take(l.take1, 1, img.takeNumber(1), fixture::audio(40000, 8));
  l.take2 = img.gridAtOrAfter(l.take1End);
  l.take2End = img.take(l.take2, 1, img.takeNumber(2), fixture::audio(40000, 9));
  img.padTo(((l.take2End + 2047) / 2048 + 3) * 2048);
  l.bytes = img.bytes();
  return l;
}

struct DamageCase {
  const char* what;
  std::function<std::pair<unsigned, unsigned>(const Layout&)> bad;  // first and last unreadable sector
  bool filesIntact;  // every carved file is as from the healthy disc
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

class DamagedDisc : public ::testing::TestWithParam<DamageCase> {};

// The image is kept with its map under the disc's name, carved as image
// mode carves it, and the run ends saying so, with the "incomplete" status.
TEST_P(DamagedDisc, KeepsTheImageAndItsMapAndCarvesThem) {
  const DamageCase& c = GetParam();
  Layout l = damageLayout();
  unsigned n = static_cast<unsigned>(l.bytes.size() / 2048);
  auto [first, last] = c.bad(l);
  ASSERT_LT(last, n);
  unsigned lost = last - first + 1;
  Bytes zeroed = l.bytes;
  std::fill(zeroed.begin() + 2048 * first, zeroed.begin() + 2048 * (last + 1), 0);
  const std::string name = simdrive::keptImageName(simdrive::tocOf(n));

  Disc d;
  d.medium(l.bytes);
  Result r = d.run("medium drive/disc.iso\nbad " + std::to_string(first) + " " + std::to_string(lost) + "\n");
  ASSERT_TRUE(d.box.exists(name + ".map"));
  const std::string map = d.box.read(name + ".map");
  Carve want = carveKept(name, zeroed, map);
  std::string end = "\n\n" + unreadableSectors(lost, n) + sectorRange(first, last) + want.strip + "\n" +
                    discDamaged(lost) + keptLines(name) + kAgain;
  std::string start = banner() + kOut + kStart + kOptical + kReady + kToc + totals(1, n) + "\n\n";
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  ASSERT_GE(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(d.tree(), want.tree);
  EXPECT_EQ(d.box.read(name), str(zeroed));
  std::vector<std::tuple<unsigned, unsigned, char>> wantMap;
  if (first > 0) wantMap.emplace_back(0, first - 1, '+');
  wantMap.emplace_back(first, last, '-');
  if (last + 1 < n) wantMap.emplace_back(last + 1, n - 1, '+');
  EXPECT_EQ(mapOf(map), wantMap);

  // The whole disc in chunks first, then sector by sector; at most three
  // failing READs per unreadable sector plus one per skipped chunk.
  std::vector<LoggedRead> reads = readsOf(d.log());
  unsigned chunks = (n + 31) / 32, skipped = last / 32 - first / 32 + 1, failed = 0;
  ASSERT_GE(reads.size(), chunks);
  for (unsigned k = 0; k < reads.size(); k++) {
    EXPECT_EQ(reads[k].count, k < chunks ? std::min(32u, n - 32 * k) : 1u) << "read " << k;
    if (k < chunks) {
      EXPECT_EQ(reads[k].lba, 32 * k);
    }
    failed += !reads[k].good;
  }
  EXPECT_EQ(failed, skipped + 2 * lost);

  if (c.filesIntact) {
    Carve healthy = carve(l.bytes);
    Tree files = d.tree();
    files.erase(name);
    files.erase(name + ".map");
    EXPECT_EQ(files, healthy.tree);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedDisc,
    ::testing::Values(
        DamageCase{"bad_sector_inside_a_take",
                   [](const Layout& l) {
                     unsigned s = unsigned((l.take1 + 20000) / 2048);
                     return std::make_pair(s, s);
                   },
                   false},
        // The end signature of take 1 and the header of take 2 are lost.
        DamageCase{"run_across_two_takes",
                   [](const Layout& l) {
                     return std::make_pair(unsigned((l.take1End - 100) / 2048), unsigned((l.take2 + 100) / 2048));
                   },
                   false},
        // Padding after the last take, in the last chunk: no take is lost.
        DamageCase{"padding_in_the_last_chunk",
                   [](const Layout& l) {
                     unsigned n = unsigned(l.bytes.size() / 2048);
                     return std::make_pair(n - 2, n - 1);
                   },
                   true}),
    [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.what); });

// A file in a damaged take is there at full size and differs only inside
// the unreadable sector.
TEST(DiscMode, DamagedTakeKeepsItsLengthAndDiffersOnlyInTheLostSector) {
  Layout l = damageLayout();
  unsigned bad = unsigned((l.take1 + 20000) / 2048);
  Carve healthy = carve(l.bytes);
  Disc d;
  d.medium(l.bytes);
  d.run("medium drive/disc.iso\nbad " + std::to_string(bad) + "\n");
  Tree got = d.tree();
  for (const auto& [path, content] : healthy.tree) {
    ASSERT_TRUE(got.count(path)) << path;
    const std::string& g = got[path];
    EXPECT_EQ(g.size(), content.size()) << path;
    size_t differ = 0;
    for (size_t k = 0; k < std::min(g.size(), content.size()); k++) differ += g[k] != content[k];
    EXPECT_LE(differ, 2048u) << path;
  }
}

// Rips cut short after the image was created: the image is kept with its
// map (the rest untried), carved as far as it goes, and the run ends
// saying so, with the "incomplete" status.
struct CutCase {
  const char* what;
  std::string directives;
  long fileSizeLimit;
  std::string failure;  // after the third chunk's progress line
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class RipCutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(RipCutShort, KeepsTheImageAndMarksTheRestUntried) {
  const CutCase& c = GetParam();
#ifdef _WIN32
  if (c.fileSizeLimit >= 0) GTEST_SKIP() << "Windows has no file size limit to make the write fail";
#endif
  Bytes disc = backupDisc();  // 100 sectors
  unsigned n = static_cast<unsigned>(disc.size() / 2048);
  ASSERT_EQ(n, 100u);
  const std::string name = simdrive::keptImageName(simdrive::tocOf(n));
  Disc d;
  d.medium(disc);
  RunOptions o;
  o.fileSizeLimit = c.fileSizeLimit;
  Result r = d.run("medium drive/disc.iso\n" + c.directives, {"E", "out"}, o);
  ASSERT_TRUE(d.box.exists(name + ".map"));
  const std::string map = d.box.read(name + ".map");
  Carve want = carveKept(name, sectors(disc, 64), map);
  EXPECT_EQ(r.out, banner() + kOut + kStart + kOptical + kReady + kToc + totals(1, n) + progress(n, 65) + "\n" +
                       c.failure + kAbort + "\n" + notReadYet(36, 100) + sectorRange(64, 99) + want.strip + "\n" +
                       ripCutShort(36) + keptLines(name) + kAgain);
  EXPECT_EQ(r.status, c.fileSizeLimit < 0 ? 2 : 3);  // the kept image could not be written: 3
  EXPECT_EQ(d.tree(), want.tree);
  EXPECT_EQ(mapOf(map), (std::vector<std::tuple<unsigned, unsigned, char>>{{0, 63, '+'}, {64, 99, '?'}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RipCutShort,
    ::testing::Values(
        CutCase{"drive_gone", "gone 2\n", -1, requestFailed() + driveGone()},
        CutCase{"medium_not_present", "on read10 #3 check 02 3A 01\n", -1, sense("02:3A:01", trayClosed()) + discGone()},
        // The file may grow to two chunks: the third one's write fails.
        CutCase{"write_error", "", 2 * 65536, imageWriteFailed()}),
    [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.what); });

// Ctrl-C ends the rip after the current command: the map is written, the
// image kept, nothing carved. The next run goes on with them, reading only
// what is missing, and carves the whole disc.
TEST(DiscMode, InterruptedRipIsKeptAndTheNextRunCompletesIt) {
  Bytes disc = backupDisc();
  unsigned n = static_cast<unsigned>(disc.size() / 2048);
  const std::string name = simdrive::keptImageName(simdrive::tocOf(n));
  Disc d;
  d.medium(disc);
  Result r = d.run("medium drive/disc.iso\ninterrupt 2\n");
  EXPECT_EQ(r.out, banner() + kOut + kStart + kOptical + kReady + kToc + totals(1, n) + progress(n, 33) + "\n" +
                       interrupted() + kAbort + "\n" + notReadYet(36, 100) + sectorRange(64, 99) + "\n" +
                       ripInterrupted(36) + keptLines(name) + kAgain);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(d.box.read(name), str(sectors(disc, 64)));
  EXPECT_EQ(d.tree(), (Tree{{name, str(sectors(disc, 64))}, {name + ".map", d.box.read(name + ".map")}}));

  Result again = d.run("medium drive/disc.iso\n");
  const std::string map = d.box.read(name + ".map");
  Carve want = carveKept(name, disc, map);
  // The first run removed the output folder it made and left empty.
  EXPECT_EQ(again.out, banner() + dirMade("out/") + kStart + kOptical + kReady + kToc + totals(1, n) +
                           goingOn(name, 36) + chunkLines(n, 64, n) + ripFinished() + want.strip + "\n" +
                           rescueComplete() + keptLines(name));
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(mapOf(map), (std::vector<std::tuple<unsigned, unsigned, char>>{{0, 99, '+'}}));
  EXPECT_EQ(d.box.read(name), str(disc));
  std::vector<LoggedRead> reads = readsOf(d.log());
  ASSERT_EQ(reads.size(), 4u + 2u);  // four rescued sectors checked, then the two chunks not read
  for (unsigned k = 0; k < 4; k++) EXPECT_TRUE(reads[k].count == 1 && reads[k].lba < 64 && reads[k].good);
  EXPECT_EQ(reads[4].lba, 64u);
  EXPECT_EQ(reads[5].lba, 96u);
}

// The product binary: on Linux the letters A to C name no drive.
TEST(DiscMode, LinuxLetterThatNamesNoDrive) {
  Sandbox box;
  Result r = box.run({"B", "out"});
  EXPECT_EQ(r.out, notOpticalRun("out/"));
  EXPECT_EQ(r.status, 1);
}
