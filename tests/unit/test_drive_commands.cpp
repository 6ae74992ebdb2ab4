// SPDX-License-Identifier: GPL-3.0-or-later
// The drive commands on the simulated drive: what each one puts into the
// request block and clears in the transfer buffer, the sense report, the
// TOC walk and the two-stage TOC read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SimDrive.h"
#include "Words.h"
#include "cdtoimg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace words;

// The transfer buffer for every command in this file; openDrive points data_buf at it, so the
// tests can read answers and cleared bytes straight from here.
unsigned char Buffer[DATA_BUF_SIZE];

// A simulated drive E with a disc, and the drive opened.
HANDLE openDrive(simdrive::Drive d) {
  // data_buf has to point at Buffer before any command is sent, because each request's DataBuffer
  // is taken from data_buf (checked against it further down).
  data_buf = Buffer;
  simdrive::configure(d);
  // open_volume prints what it found about the drive; the output is captured and thrown away so
  // that it does not mix with the test output.
  testing::internal::CaptureStdout();
  HANDLE h = open_volume('E');
  testing::internal::GetCapturedStdout();
  return h;
}

// A drive whose disc holds `sectors` synthetic sectors, which syntheticSector can rebuild for
// comparison.
simdrive::Drive withDisc(uint32_t sectors) {
  simdrive::Drive d;
  d.medium = simdrive::Drive::Medium::Synthetic;
  d.sectors = sectors;
  return d;
}

// The tests compare all 16 Cdb bytes, so a shorter command block is padded with zeros: a 10-byte
// READ(10) block must leave bytes 10 to 15 at zero.
Bytes cdb16(Bytes b) {
  b.resize(16, 0);
  return b;
}

// One command to send, with the expected block: cdbLength is 6 or 10; dataIn is the
// SCSI_PASS_THROUGH_DIRECT direction (1 to read, 2 for no data); transfer is the byte count, which
// is also how much of Buffer must come back zeroed.
struct CommandCase {
  const char* what;
  std::function<BOOL(HANDLE)> send;
  Bytes cdb;  // all 16 bytes
  unsigned cdbLength, dataIn, transfer;
};

// Lets gtest name a failing case by its label instead of dumping the std::function.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }

class Command : public ::testing::TestWithParam<CommandCase> {};

// The script gives each command an answer of 0 bytes, so any zero in Buffer was written by the
// command itself before the request went out.
TEST_P(Command, FillsTheBlockAndClearsWhatItTransfers) {
  const CommandCase& c = GetParam();
  simdrive::Drive d = withDisc(100);
  // Nothing comes back, so the buffer shows what the command cleared.
  for (auto cmd : {simdrive::Command::TestUnitReady, simdrive::Command::ReadToc, simdrive::Command::Read10,
                   simdrive::Command::Inquiry})
    d.script.push_back({cmd, 0, -1, simdrive::deliver(0)});
  // The script is set up before opening, since openDrive hands the whole Drive to the simulator.
  HANDLE h = openDrive(d);
  // Both the data buffer and the whole request block are filled with 0xEE, so every byte the
  // command sets or clears stands out against the fill.
  memset(Buffer, 0xEE, sizeof Buffer);
  memset(&sptd_sb, 0xEE, sizeof sptd_sb);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(c.send(h));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the caller reports

  // Exactly one pass-through request must be recorded for the command.
  ASSERT_EQ(simdrive::requests().size(), 1u);
  const simdrive::Request& r = simdrive::requests()[0];
  const SCSI_PASS_THROUGH_DIRECT& s = r.block.sptd;
  EXPECT_EQ(r.code, 0x4D014u);  // IOCTL_SCSI_PASS_THROUGH_DIRECT
  EXPECT_EQ(r.inSize, sizeof(T_SPDT_SBUF));
  EXPECT_EQ(r.outSize, sizeof(T_SPDT_SBUF));
  // The request block is passed as both the input and the output buffer of the same ioctl call.
  EXPECT_TRUE(r.sameBuffers);
  EXPECT_EQ(s.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
  // Still 0xEE: the sender does not reset the status byte; only the drive's answer fills it.
  EXPECT_EQ(s.ScsiStatus, 0xEE);  // the drive's field: left alone
  EXPECT_EQ(s.PathId, 0);
  EXPECT_EQ(s.TargetId, 0);
  EXPECT_EQ(s.Lun, 0);
  EXPECT_EQ(s.CdbLength, c.cdbLength);
  EXPECT_EQ(s.SenseInfoLength, 18);
  EXPECT_EQ(s.DataIn, c.dataIn);
  EXPECT_EQ(s.DataTransferLength, c.transfer);
  EXPECT_EQ(s.TimeOutValue, 108000u);
  EXPECT_EQ(s.DataBuffer, data_buf);
  EXPECT_EQ(s.SenseInfoOffset, offsetof(T_SPDT_SBUF, SenseBuf));
  EXPECT_EQ(Bytes(s.Cdb, s.Cdb + 16), c.cdb);
  // The 18 sense bytes are zeroed before sending, so old sense data cannot be read as part of a
  // new answer.
  EXPECT_EQ(Bytes(r.block.SenseBuf, r.block.SenseBuf + 18), Bytes(18, 0));
  EXPECT_TRUE(r.transferZeroed);

  // Exactly `transfer` bytes are zeroed and nothing past them; for read10_32_sectors that is 32 ×
  // 2048 = 65536 bytes, and test_unit_ready, with transfer 0, clears none.
  EXPECT_EQ(Bytes(Buffer, Buffer + c.transfer), Bytes(c.transfer, 0));
  EXPECT_EQ(Bytes(Buffer + c.transfer, Buffer + DATA_BUF_SIZE), Bytes(DATA_BUF_SIZE - c.transfer, 0xEE));
  CloseHandle(h);
}

// The CDBs in these cases follow the byte layouts of READ TOC (0x43: format at byte 2, track at
// byte 6, allocation length at bytes 7-8), READ(10) (0x28: big-endian LBA at bytes 2-5, sector
// count at bytes 7-8) and INQUIRY (0x12: length at byte 4). For example, 299999 is 0x000493DF, and
// one 2048-byte sector gives a transfer of 2048.
INSTANTIATE_TEST_SUITE_P(
    Table, Command,
    ::testing::Values(
        CommandCase{"test_unit_ready", test_unit_ready, Bytes(16, 0), 6, 2, 0},
        CommandCase{"toc_header", [](HANDLE h) { return read_TOC_PMA_ATIP(h, 0, 0, 4); },
                    cdb16({0x43, 0, 0, 0, 0, 0, 0, 0, 0x04, 0}), 10, 1, 4},
        CommandCase{"toc_fields", [](HANDLE h) { return read_TOC_PMA_ATIP(h, 0x02, 0x05, 0x1234); },
                    cdb16({0x43, 0, 0x02, 0, 0, 0, 0x05, 0x12, 0x34, 0}), 10, 1, 0x1234},
        CommandCase{"read10_32_sectors", [](HANDLE h) { return read10(h, 0x12345678, 32); },
                    cdb16({0x28, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0x20, 0}), 10, 1, 65536},
        CommandCase{"read10_one_sector", [](HANDLE h) { return read10(h, 299999, 1); },
                    cdb16({0x28, 0, 0x00, 0x04, 0x93, 0xDF, 0, 0, 0x01, 0}), 10, 1, 2048},
        CommandCase{"inquiry", [](HANDLE h) { return inquiry(h, INQUIRY_LEN); },
                    cdb16({0x12, 0, 0, 0, 36, 0}), 6, 1, 36}),
    [](const ::testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.what); });

// The script answers the first three READ(10) requests in turn: not carried out, a check
// condition, and status 0x08. The fourth request is answered by the disc.
TEST(Command, AnswerIsLeftToTheCaller) {
  simdrive::Drive d = withDisc(100);
  d.script = {{simdrive::Command::Read10, 1, -1, simdrive::notCarriedOut()},
              {simdrive::Command::Read10, 2, -1, simdrive::checkCondition(0x03, 0x11, 0x05)},
              {simdrive::Command::Read10, 3, -1, simdrive::status(0x08)}};
  HANDLE h = openDrive(d);
  testing::internal::CaptureStdout();
  // Only a request that was not carried out gives FALSE. A bad SCSI status still returns TRUE, and
  // the caller has to look at sptd_sb.
  EXPECT_FALSE(read10(h, 0, 32));
  EXPECT_TRUE(read10(h, 0, 32));
  // Status 2 is CHECK CONDITION. The fixed-format sense holds the key at byte 2 and ASC/ASCQ at
  // bytes 12 and 13.
  EXPECT_EQ(sptd_sb.sptd.ScsiStatus, 2);
  EXPECT_EQ(sptd_sb.SenseBuf[2], 0x03);
  EXPECT_EQ(sptd_sb.SenseBuf[12], 0x11);
  EXPECT_EQ(sptd_sb.SenseBuf[13], 0x05);
  EXPECT_TRUE(read10(h, 0, 32));
  EXPECT_EQ(sptd_sb.sptd.ScsiStatus, 8);
  // The sense from the check condition two requests back is gone, because each send zeroes
  // SenseBuf first.
  EXPECT_EQ(Bytes(sptd_sb.SenseBuf, sptd_sb.SenseBuf + 18), Bytes(18, 0));  // cleared again
  // Two sectors from LBA 5 put sector 5 at Buffer[0..2047] and sector 6 at Buffer[2048..4095]; the
  // second one is compared here.
  EXPECT_TRUE(read10(h, 5, 2));
  EXPECT_EQ(sptd_sb.sptd.ScsiStatus, 0);
  Bytes sector(2048);
  simdrive::syntheticSector(6, sector.data());
  EXPECT_EQ(Bytes(Buffer + 2048, Buffer + 4096), sector);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  CloseHandle(h);
}

// INQUIRY is answered with or without a disc, and judged as the other
// commands are; the vendor and model come out trimmed and printable.
TEST(Inquiry, NamesTheDriveWithOrWithoutADisc) {
  // A default Drive has no medium. INQUIRY must still succeed, while TEST UNIT READY reports no
  // medium.
  for (bool disc : {true, false}) {
    simdrive::Drive d = disc ? withDisc(100) : simdrive::Drive{};
    d.vendor = "HL-DT-ST";
    d.model = "DVDRAM GH24NSD1";
    HANDLE h = openDrive(d);
    EXPECT_EQ(judge_command(inquiry(h, INQUIRY_LEN)), CmdGood) << disc;
    // The transfer length is the 36 bytes asked for, with or without a disc.
    EXPECT_EQ(sptd_sb.sptd.DataTransferLength, 36u);
    char name[64];
    inquiry_vendor_model(Buffer, INQUIRY_LEN, name, sizeof name);
    EXPECT_STREQ(name, "HL-DT-ST DVDRAM GH24NSD1");
    EXPECT_EQ(judge_command(test_unit_ready(h)), disc ? CmdGood : CmdNoMedium);
    CloseHandle(h);
  }
  // Key 6 with ASC 0x29 is judged as a plain check condition, not as a medium change; the second
  // INQUIRY is not carried out at all.
  simdrive::Drive d = withDisc(100);
  d.script = {{simdrive::Command::Inquiry, 1, -1, simdrive::checkCondition(0x06, 0x29, 0x00)},
              {simdrive::Command::Inquiry, 2, -1, simdrive::notCarriedOut()}};
  HANDLE h = openDrive(d);
  EXPECT_EQ(judge_command(inquiry(h, INQUIRY_LEN)), CmdCheckCondition);
  EXPECT_EQ(judge_command(inquiry(h, INQUIRY_LEN)), CmdNotCarriedOut);
  CloseHandle(h);
}

TEST(Inquiry, VendorAndModelOfTheData) {
  struct Case {
    const char* what;
    Bytes data;
    const char* name;
  };
  // Builds 36 bytes of INQUIRY data filled with spaces: the vendor goes at bytes 8 to 15 and the
  // model at bytes 16 to 31, truncated to what is passed.
  auto std36 = [](const std::string& vendor8, const std::string& model16) {
    Bytes b(36, ' ');
    b[0] = 5;
    std::copy(vendor8.begin(), vendor8.end(), b.begin() + 8);
    std::copy(model16.begin(), model16.end(), b.begin() + 16);
    return b;
  };
  // Shortens the data so the extractor sees only the first n bytes, as a short INQUIRY answer
  // would give.
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  // The vendor "AB\x01" plus spaces and the model "X\tY" show that each control byte becomes '?'
  // and that trailing spaces are trimmed, giving "AB? X?Y".
  Bytes control = std36("AB\x01     ", "X\tY");
  // Trailing spaces and NULs are trimmed, a blank field is left out along with its separating
  // space, and cut data keeps only whole bytes up to the cut: 20 bytes hold the vendor plus model
  // bytes 16 to 19, "PX-7".
  const Case cases[] = {
      {"padded fields", std36("TSSTcorp", "CDDVDW SH-224DB "), "TSSTcorp CDDVDW SH-224DB"},
      {"short vendor", std36("ASUS    ", "DRW-24D5MT      "), "ASUS DRW-24D5MT"},
      {"blank vendor", std36("        ", "CD-ROM          "), "CD-ROM"},
      {"all blank", std36("        ", "                "), ""},
      {"NUL padding", std36(std::string("LITEON\0\0", 8), std::string("DVD\0", 4)), "LITEON DVD"},
      {"control bytes", control, "AB? X?Y"},
      {"cut after the vendor", cut(std36("PLEXTOR ", "PX-716A"), 16), "PLEXTOR"},
      {"cut inside the model", cut(std36("PLEXTOR ", "PX-716A"), 20), "PLEXTOR PX-7"},
      {"header only", Bytes(8, 0), ""},
  };
  for (const Case& c : cases) {
    char name[64];
    inquiry_vendor_model(c.data.data(), c.data.size(), name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.what;
  }
  // An 8-byte buffer holds 7 characters and the terminator, so "PIONEER BD-RW..." stops at the
  // vendor.
  char small[8];
  Bytes d = std36("PIONEER ", "BD-RW   BDR-209");
  inquiry_vendor_model(d.data(), d.size(), small, sizeof small);
  EXPECT_STREQ(small, "PIONEER");  // cut to the buffer, terminated
}

// The letter keeps the case it was given, both in the root path handed to the drive-type query and
// in the device path.
TEST(OpenVolume, NamesTheRootAndTheDeviceByTheLetterAsGiven) {
  simdrive::Drive d;
  d.optical = "e";
  simdrive::configure(d);
  testing::internal::CaptureStdout();
  HANDLE h = open_volume('e');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), optical());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(simdrive::driveTypeQueries(), std::vector<std::string>{"e:\\"});
  ASSERT_EQ(simdrive::opens().size(), 1u);
  const simdrive::Open& o = simdrive::opens()[0];
  EXPECT_EQ(o.name, "\\\\.\\e:");
  // GENERIC_READ | GENERIC_WRITE, with FILE_SHARE_READ | FILE_SHARE_WRITE sharing on the next line
  // and FILE_ATTRIBUTE_NORMAL below.
  EXPECT_EQ(o.access, 0xC0000000u);
  EXPECT_EQ(o.share, 3u);
  EXPECT_EQ(o.disposition, 3u);  // OPEN_EXISTING
  EXPECT_EQ(o.attributes, 0x80u);
  EXPECT_FALSE(o.security);
  EXPECT_FALSE(o.templ);
  EXPECT_TRUE(CloseHandle(h));
}

// When read/write access is refused, a second open is tried with GENERIC_READ only. If that is
// refused too, the no-handle message is printed and INVALID_HANDLE_VALUE comes back.
TEST(OpenVolume, ReadOnlyRetryAndRefusal) {
  for (bool readOnly : {true, false}) {
    simdrive::Drive d;
    d.readWrite = false;
    d.readOnly = readOnly;
    simdrive::configure(d);
    testing::internal::CaptureStdout();
    HANDLE h = open_volume('E');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), optical() + (readOnly ? "" : noHandle()));
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, readOnly);
    // Both attempts are recorded whether or not the retry succeeds, so a second open always
    // happens after the first is refused.
    ASSERT_EQ(simdrive::opens().size(), 2u);
    EXPECT_EQ(simdrive::opens()[1].access, 0x80000000u);
    EXPECT_EQ(simdrive::opens()[1].share, 3u);
    if (readOnly) CloseHandle(h);
  }
}

struct SenseCase {
  uint8_t b2, asc, ascq;
  std::string printed;
};

void PrintTo(const SenseCase& c, std::ostream* os) { *os << c.printed; }

class DispSense : public ::testing::TestWithParam<SenseCase> {};

TEST_P(DispSense, KeyAscAscqAndAtMostOneRemark) {
  const SenseCase& c = GetParam();
  // Every byte except 2, 12 and 13 is 0xFF, so the printout would change if disp_sense read
  // anything else.
  memset(sptd_sb.SenseBuf, 0xFF, sizeof sptd_sb.SenseBuf);  // only bytes 2, 12, 13 count
  sptd_sb.SenseBuf[2] = c.b2;
  sptd_sb.SenseBuf[12] = c.asc;
  sptd_sb.SenseBuf[13] = c.ascq;
  testing::internal::CaptureStdout();
  disp_sense();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), sense(c.printed));
}

// Only the low four bits of byte 2 give the key (0x22, 0x72 → 02; 0xF0 → 00). Key 02 with ASC 3A
// and ASCQ 00, 01 or 02 adds one remark, 00:00:00 adds the no-sense remark, and any other
// combination adds none.
INSTANTIATE_TEST_SUITE_P(
    Table, DispSense,
    ::testing::Values(SenseCase{0x00, 0x00, 0x00, "00:00:00" + noSenseInfo()},
                      SenseCase{0x22, 0x3A, 0x01, "02:3A:01" + trayClosed()},
                      SenseCase{0x02, 0x3A, 0x00, "02:3A:00" + mediumNotPresent()},
                      SenseCase{0x72, 0x3A, 0x02, "02:3A:02" + trayOpen()}, SenseCase{0x02, 0x3A, 0x03, "02:3A:03"},
                      SenseCase{0x00, 0x04, 0x00, "00:04:00"}, SenseCase{0xF0, 0x00, 0x01, "00:00:01"},
                      SenseCase{0x03, 0x3A, 0x01, "03:3A:01"}, SenseCase{0x05, 0x21, 0x00, "05:21:00"}));

// `tracks` is the count of ADR-1 descriptors other than the lead-out, and `sectors` is the
// lead-out's start when one is found.
struct TocCase {
  const char* what;
  Bytes toc;  // exactly the bytes in the buffer
  bool found;
  unsigned tracks;
  unsigned sectors;  // 0xDEADBEEF: left as it was
};

void PrintTo(const TocCase& c, std::ostream* os) { *os << c.what; }

class LeadOut : public ::testing::TestWithParam<TocCase> {};

TEST_P(LeadOut, WalksTheAdr1DescriptorsInsideTheDataLength) {
  const TocCase& c = GetParam();
  // Both values start as sentinels: tracks is rewritten in every case (even to 0), while sectors
  // changes only when an ADR-1 lead-out is found.
  unsigned char tracks = 99;
  unsigned int sectors = 0xDEADBEEF;
  EXPECT_EQ(find_leadout_from_TOC(c.toc.data(), tracks, sectors), c.found ? TRUE : FALSE);
  EXPECT_EQ(tracks, c.tracks);
  EXPECT_EQ(sectors, c.sectors);
}

// A TOC response: the big-endian data length counts the bytes after its own 2-byte field; bytes 2
// and 3 are the first and last track numbers; then come 8-byte descriptors. For three descriptors
// that is 2 + 24 = 26.
Bytes toc(uint16_t length, std::vector<Bytes> descriptors, size_t padTo = 0) {
  Bytes b = {uint8_t(length >> 8), uint8_t(length), 1, 2};
  for (const Bytes& d : descriptors) b.insert(b.end(), d.begin(), d.end());
  if (b.size() < padTo) b.resize(padTo, 0);
  return b;
}

// One descriptor: ADR in the high nibble of byte 1 (0x14 is ADR 1), the track number at byte 2
// (0xAA is the lead-out), and the big-endian start at bytes 4 to 7.
Bytes track(uint8_t adrControl, uint8_t number, uint32_t start) {
  return {0, adrControl, number, 0, uint8_t(start >> 24), uint8_t(start >> 16), uint8_t(start >> 8),
          uint8_t(start)};
}

// A descriptor is walked only if it ends within data length + 2 bytes. With length 17 that is 19
// bytes, while the second descriptor needs 20, so it is skipped. When lead-outs repeat, the later
// one overwrites sectors.
INSTANTIATE_TEST_SUITE_P(
    Table, LeadOut,
    ::testing::Values(
        TocCase{"two_tracks_and_the_lead_out",
                toc(26, {track(0x14, 1, 0), track(0x10, 2, 4096), track(0x14, 0xAA, 300000)}), true, 2, 300000},
        TocCase{"adr_2_and_3_neither_counted_nor_searched",
                toc(42, {track(0x14, 1, 0), track(0x24, 2, 10), track(0x34, 0xAA, 7), track(0x10, 2, 4096),
                         track(0x14, 0xAA, 1234)}),
                true, 2, 1234},
        TocCase{"only_an_adr_3_lead_out", toc(18, {track(0x14, 1, 0), track(0x34, 0xAA, 7)}), false, 1,
                0xDEADBEEF},
        TocCase{"last_descriptor_cut_short",
                toc(17, {track(0x14, 1, 0), track(0x14, 0xAA, 5000)}), false, 1, 0xDEADBEEF},
        TocCase{"two_lead_outs_the_last_wins",
                toc(26, {track(0x14, 0xAA, 111), track(0x14, 1, 0), track(0x14, 0xAA, 222)}), true, 1, 222},
        TocCase{"data_length_0", toc(0, {track(0x14, 1, 0), track(0x14, 0xAA, 5000)}), false, 0, 0xDEADBEEF},
        TocCase{"lead_out_at_0", toc(18, {track(0x14, 1, 0), track(0x14, 0xAA, 0)}), true, 1, 0},
        TocCase{"lead_out_start_uses_all_four_bytes", toc(10, {track(0x10, 0xAA, 0x89ABCDEF)}), true, 0,
                0x89ABCDEF},
        // 0xFFFE + 2 kept to 16 bits is 0: nothing is walked.
        TocCase{"data_length_wraps", toc(0xFFFE, {track(0x14, 1, 0), track(0x14, 0xAA, 5000)}, 65536), false,
                0, 0xDEADBEEF}),
    [](const ::testing::TestParamInfo<TocCase>& i) { return std::string(i.param.what); });

// dataLength is the value in the TOC header, bufferSize the room the caller offers, and asked the
// expected allocation length of the second READ TOC.
struct TocReadCase {
  uint16_t dataLength;
  unsigned long bufferSize;
  unsigned asked;  // allocation length of the second stage
};

void PrintTo(const TocReadCase& c, std::ostream* os) { *os << c.dataLength << " in " << c.bufferSize; }

class TocRead : public ::testing::TestWithParam<TocReadCase> {};

TEST_P(TocRead, SecondStageAsksForTheWholeResponseAsFarAsItFits) {
  const TocReadCase& c = GetParam();
  simdrive::Drive d = withDisc(10);
  // The stored TOC is padded to dataLength + 2 bytes so that the whole response exists for the
  // second stage to copy.
  d.toc = toc(c.dataLength, {track(0x14, 1, 0), track(0x14, 0xAA, 10)}, c.dataLength + 2u);
  HANDLE h = openDrive(d);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(verified_read_TOC(h, c.bufferSize));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), tocSent() + done());
  // The first request reads the header to learn the length; the second asks for the whole
  // response.
  ASSERT_EQ(simdrive::requests().size(), 2u);
  const SCSI_PASS_THROUGH_DIRECT& s = simdrive::requests()[1].block.sptd;
  EXPECT_EQ((s.Cdb[7] << 8) | s.Cdb[8], int(c.asked));
  EXPECT_EQ(s.DataTransferLength, c.asked);
  EXPECT_EQ(Bytes(Buffer, Buffer + c.asked), Bytes(d.toc.begin(), d.toc.begin() + c.asked));
  CloseHandle(h);
}

// The second stage asks for the smallest of dataLength + 2, the buffer size and 0xFFFF. So 18
// gives 20, 4094 fits exactly at 4096, 4095 is cut to 4096, and 0xFFFD + 2 reaches the 0xFFFF cap.
INSTANTIATE_TEST_SUITE_P(Table, TocRead,
                         ::testing::Values(TocReadCase{18, 65536, 20}, TocReadCase{4094, 4096, 4096},
                                           TocReadCase{4095, 4096, 4096}, TocReadCase{0xFFFD, 65536, 0xFFFF},
                                           // the 16-bit allocation length cannot ask for more
                                           TocReadCase{0xFFFE, 65536, 0xFFFF},
                                           TocReadCase{0xFFFF, 65536, 0xFFFF}));

// openDrive is used only to hand the drive to the simulator; its handle is closed, and
// read_cd_to_image opens the drive again itself.
TEST(TocRead, OversizedTocEndsInFailure) {
  simdrive::Drive d = withDisc(10);
  d.toc = toc(0xFFFE, {track(0x14, 1, 0), track(0x14, 0xAA, 10)}, 0x10000);
  HANDLE h = openDrive(d);
  CloseHandle(h);
  testing::internal::CaptureStdout();
  // A data length of 0xFFFE wraps to 0 in the walk, so no lead-out is found and the run is
  // abandoned with result 0.
  EXPECT_EQ(read_cd_to_image('E', "never-written.img", DATA_BUF_SIZE), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(tocSent() + done() + noLeadOut() + aborting()), std::string::npos);
  // Every handle opened during the failed run must be closed by the time it returns.
  EXPECT_EQ(simdrive::openHandles(), 0);
}

}  // namespace

namespace {

// The one judgement of a command's answer: the request's result, the
// status byte, and the sense data in fixed or descriptor format.
struct JudgeCase {
  // carriedOut is the request's own result; sense holds only the leading sense bytes, since the
  // rest of the block is zeroed.
  const char* what;
  BOOL carriedOut;
  uint8_t status;
  Bytes sense;  // the first bytes of SenseBuf; the rest zero
  CommandOutcome outcome;
};

void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.what; }

class Judge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, StatusAndSenseGiveTheOutcome) {
  const JudgeCase& c = GetParam();
  // The whole block is zeroed first, so the bytes not given by the case stay zero and the
  // "no_sense_data" case sees an all-zero sense buffer.
  memset(&sptd_sb, 0, sizeof sptd_sb);
  sptd_sb.sptd.ScsiStatus = c.status;
  std::copy(c.sense.begin(), c.sense.end(), sptd_sb.SenseBuf);
  EXPECT_EQ(judge_command(c.carriedOut), c.outcome);
}

// Fixed-format sense: response code 0x70, additional length 10 at byte 7, the key at byte 2, and
// ASC and ASCQ at bytes 12 and 13.
Bytes fixedSense(uint8_t key, uint8_t asc, uint8_t ascq) { return {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq}; }

// A request not carried out wins over any status. Status 0 is good whatever the sense says, and
// any status other than 0 or 2 is "other". With status 2, the key and ASC pick the outcome: key 2
// with ASC 04/01 means becoming ready, key 2 with ASC 3A means no medium, and key 6 with ASC 28
// means medium changed. Format 0x72 holds the key at byte 1 and ASC and ASCQ at bytes 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Judge,
    ::testing::Values(
        JudgeCase{"not_carried_out", FALSE, 2, fixedSense(2, 0x3A, 0), CmdNotCarriedOut},
        JudgeCase{"good", TRUE, 0, fixedSense(3, 0x11, 0), CmdGood},
        JudgeCase{"busy", TRUE, 0x08, {}, CmdOtherStatus},
        JudgeCase{"medium_error", TRUE, 2, fixedSense(3, 0x11, 0), CmdCheckCondition},
        JudgeCase{"lba_out_of_range", TRUE, 2, fixedSense(5, 0x21, 0), CmdCheckCondition},
        JudgeCase{"becoming_ready", TRUE, 2, fixedSense(2, 0x04, 0x01), CmdBecomingReady},
        JudgeCase{"no_medium_tray_open", TRUE, 2, fixedSense(2, 0x3A, 0x02), CmdNoMedium},
        JudgeCase{"medium_changed", TRUE, 2, fixedSense(6, 0x28, 0), CmdMediumChanged},
        JudgeCase{"reset_is_not_a_change", TRUE, 2, fixedSense(6, 0x29, 0), CmdCheckCondition},
        JudgeCase{"key_in_the_low_four_bits", TRUE, 2, fixedSense(0x22, 0x3A, 0x01), CmdNoMedium},
        JudgeCase{"descriptor_format", TRUE, 2, {0x72, 0x06, 0x28, 0x00}, CmdMediumChanged},
        JudgeCase{"no_sense_data", TRUE, 2, {}, CmdCheckCondition}),
    [](const ::testing::TestParamInfo<JudgeCase>& i) { return std::string(i.param.what); });

}  // namespace
