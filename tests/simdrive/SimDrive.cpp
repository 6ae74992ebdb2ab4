// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimDrive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <csignal>
#include <sstream>

#include <unistd.h>

#include "DriveList.h"
#include "winkernel.h"

namespace simdrive {

namespace {

// All the simulated drive's configuration and every record of a run live in this one per-process
// instance; reset() swaps it for a default one, which also clears configured so the next ready()
// reads the environment again.
struct State {
  bool configured = false;
  Drive drive;
  std::vector<std::string> queries;
  std::vector<Open> opens;
  std::vector<Request> requests;
  // One counter per Command kind, indexed by the enum's value; ruleFor increments before matching,
  // so the first command of a kind is number 1, as "#1" in a script expects.
  int counts[4] = {0, 0, 0, 0};
  // READ(10) requests that passed the well-formedness check; goneAfterReads and interruptAfterRead
  // are compared with this running count.
  int readsSeen = 0;
  // Handles are handed out in increasing order from here and are not reused while a configuration
  // lasts; handles holds the ones still open.
  intptr_t nextHandle = 0x5D0;
  std::vector<intptr_t> handles;
  int closeCalls = 0;
  FILE* medium = nullptr;
  uint32_t mediumSectors = 0;
  FILE* log = nullptr;
};

// Constructed on first use, so any kernel entry point or test query may be the first call.
State& state() {
  static State s;
  return s;
}

void logLine(const std::string& line) {
  State& s = state();
  if (s.log) fprintf(s.log, "%s\n", line.c_str());
}

// Bytes as upper-case hex separated by single blanks, with no leading blank: {0x00, 0x1A} gives
// "00 1A".
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

// Aborts when the image cannot be opened. The sector count rounds up, so a 5000-byte image gives
// (5000 + 2047) / 2048 = 3 sectors, the last read back zero-padded. A TOC is built only when none
// was given and a medium exists; an empty drive keeps an empty TOC.
void openMedium(State& s) {
  if (s.drive.medium == Drive::Medium::File) {
    s.medium = fopen(s.drive.mediumFile.c_str(), "rb");
    if (!s.medium) {
      fprintf(stderr, "simdrive: cannot open the medium %s\n", s.drive.mediumFile.c_str());
      abort();
    }
    fseeko(s.medium, 0, SEEK_END);
    s.mediumSectors = static_cast<uint32_t>((ftello(s.medium) + 2047) / 2048);
  } else if (s.drive.medium == Drive::Medium::Synthetic) {
    s.mediumSectors = s.drive.sectors;
  }
  if (s.drive.toc.empty() && s.drive.medium != Drive::Medium::None) s.drive.toc = tocOf(s.mediumSectors);
}

// Files are closed before the default state is assigned, so configure() can be called again and
// again without leaving streams open.
void reset(State& s) {
  if (s.medium) fclose(s.medium);
  if (s.log) fclose(s.log);
  State fresh;
  s = fresh;
}

// The drive of a test run of the program, from its environment.
State& ready() {
  // The first call from any entry point configures the drive once: from DISCSIFT_SIMDRIVE when set
  // (aborting after configureFromFile has printed why it failed), otherwise a default Drive with
  // letter E, both opens allowed and no disc.
  State& s = state();
  if (s.configured) return s;
  Drive d;
  const char* file = getenv("DISCSIFT_SIMDRIVE");
  if (file && !configureFromFile(file, d)) abort();
  configure(d);
  return s;
}

// Callers keep lba + n within mediumSectors. For an image the buffer is zeroed first, so bytes
// past the end of the file read as zero and a short fread needs no handling.
void readSectors(State& s, uint32_t lba, uint32_t n, uint8_t* out) {
  if (s.drive.medium == Drive::Medium::Synthetic) {
    for (uint32_t k = 0; k < n; k++) syntheticSector(lba + k, out + 2048u * k);
    return;
  }
  memset(out, 0, 2048u * n);
  fseeko(s.medium, static_cast<off_t>(lba) * 2048, SEEK_SET);
  size_t got = fread(out, 1, 2048u * n, s.medium);
  (void)got;  // the zero-padded end of the last sector
}

// The drive's own answer to a command: status, sense and data.
struct Answer {
  uint8_t status = 0;
  std::vector<uint8_t> sense;
  std::vector<uint8_t> data;
};

// The drive's unscripted behaviour for the four supported opcodes; any other opcode gets a CHECK
// CONDITION. Without a disc, TEST UNIT READY, READ TOC and READ(10) answer the same NOT READY
// sense.
Answer answer(State& s, const SCSI_PASS_THROUGH_DIRECT& sptd) {
  Answer a;
  const uint8_t* cdb = sptd.Cdb;
  auto check = [&](uint8_t key, uint8_t asc, uint8_t ascq) {
    a.status = 2;
    a.sense = senseOf(key, asc, ascq);
  };
  bool hasMedium = s.drive.medium != Drive::Medium::None;
  switch (cdb[0]) {
    case 0x00:
      if (!hasMedium) check(0x02, 0x3A, 0x01);
      break;
    case 0x43:
      if (!hasMedium) {
        check(0x02, 0x3A, 0x01);
        break;
      }
      a.data = s.drive.toc;
      // The TOC is cut to the allocation length in CDB bytes 7 and 8: an allocation of 4 returns
      // only the four header bytes.
      a.data.resize(std::min<size_t>(a.data.size(), (cdb[7] << 8) | cdb[8]));
      break;
    case 0x28: {
      // Big-endian LBA from bytes 2 to 5 and block count from bytes 7 and 8. The sum below is
      // taken in 64 bits so that an LBA near 2^32 cannot wrap: with 100 sectors, LBA 99 and count
      // 2 give 101 > 100 and the range check.
      uint32_t lba = (uint32_t(cdb[2]) << 24) | (cdb[3] << 16) | (cdb[4] << 8) | cdb[5];
      uint32_t n = (cdb[7] << 8) | cdb[8];
      if (!hasMedium) {
        check(0x02, 0x3A, 0x01);
      } else if (uint64_t(lba) + n > s.mediumSectors) {
        check(0x05, 0x21, 0x00);  // logical block address out of range
      } else {
        a.data.resize(2048u * n);
        readSectors(s, lba, n, a.data.data());
      }
      break;
    }
    case 0x12:  // INQUIRY: answered with or without a disc
      if (cdb[1] & 1) {
        check(0x05, 0x24, 0x00);  // no vital product data pages here
        break;
      }
      a.data = inquiryOf(s.drive.vendor, s.drive.model);
      // The data is cut to the allocation length in CDB byte 4.
      a.data.resize(std::min<size_t>(a.data.size(), cdb[4]));
      break;
    default:
      check(0x05, 0x20, 0x00);  // invalid command operation code
  }
  return a;
}

// The counter advances for every command of the kind, matched or not, so "#n" counts all of them.
// The first rule in script order that matches wins. A rule with an LBA never matches a command
// other than READ(10), although bytes 2 to 5 are read for every command.
const Rule* ruleFor(State& s, Command c, const uint8_t* cdb) {
  int nth = ++s.counts[static_cast<int>(c)];
  int64_t lba = (int64_t(cdb[2]) << 24) | (cdb[3] << 16) | (cdb[4] << 8) | cdb[5];
  for (const Rule& r : s.drive.script) {
    if (r.command != c || (r.nth != 0 && r.nth != nth)) continue;
    if (r.lba >= 0 && (c != Command::Read10 || r.lba != lba)) continue;
    return &r;
  }
  return nullptr;
}

// Accepts one hex byte; an empty word, trailing characters or a value above FF make it fail and
// leave b untouched.
bool parseByte(const std::string& t, uint8_t& b) {
  char* end = nullptr;
  unsigned long v = strtoul(t.c_str(), &end, 16);
  if (t.empty() || *end || v > 0xFF) return false;
  b = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

// Each of these four builders sets the kind and only the field that kind uses.
Outcome notCarriedOut() {
  Outcome o;
  o.kind = Outcome::NotCarriedOut;
  return o;
}
Outcome checkCondition(uint8_t key, uint8_t asc, uint8_t ascq) {
  Outcome o;
  o.kind = Outcome::CheckCondition;
  o.sense = senseOf(key, asc, ascq);
  return o;
}
Outcome status(uint8_t st) {
  Outcome o;
  o.kind = Outcome::Status;
  o.status = st;
  return o;
}
Outcome deliver(uint32_t bytes) {
  Outcome o;
  o.kind = Outcome::Deliver;
  o.bytes = bytes;
  return o;
}

// 18 bytes: key in byte 2, ASC in byte 12, ASCQ in byte 13; the additional length 10 counts the
// bytes after byte 7.
std::vector<uint8_t> senseOf(uint8_t key, uint8_t asc, uint8_t ascq) {
  std::vector<uint8_t> s(18, 0);
  s[0] = 0x70;  // current error, fixed format
  s[2] = key;
  s[7] = 10;    // additional length
  s[12] = asc;
  s[13] = ascq;
  return s;
}

// 36 bytes pre-filled with blanks, so a short vendor or model stays blank-padded and longer ones
// are cut to 8 and 16 characters; the revision "1.0" fills bytes 32 to 34 and byte 35 stays a
// blank.
std::vector<uint8_t> inquiryOf(const std::string& vendor, const std::string& model) {
  std::vector<uint8_t> d(36, ' ');
  d[0] = 0x05;  // CD/DVD device, connected
  d[1] = 0x80;  // removable medium
  d[2] = 0x05;  // SPC-3
  d[3] = 0x02;  // response data format 2
  d[4] = 31;    // additional length
  d[5] = d[6] = d[7] = 0;
  for (size_t i = 0; i < 8 && i < vendor.size(); i++) d[8 + i] = uint8_t(vendor[i]);
  for (size_t i = 0; i < 16 && i < model.size(); i++) d[16 + i] = uint8_t(model[i]);
  d[32] = '1';
  d[33] = '.';
  d[34] = '0';
  return d;
}

// 20 bytes: the 4-byte header, whose length field 0x12 counts the 18 bytes after it, then the two
// 8-byte descriptors; the lead-out address is the sector count big-endian, so 1000 sectors give 00
// 00 03 E8.
std::vector<uint8_t> tocOf(uint32_t sectors) {
  return {0x00, 0x12, 0x01, 0x01,
          0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // track 1, data, at 0
          0x00, 0x14, 0xAA, 0x00, uint8_t(sectors >> 24), uint8_t(sectors >> 16),
          uint8_t(sectors >> 8), uint8_t(sectors)};
}

// Sector 2, for example, starts 00 00 00 02 and then holds 2044 bytes of 2 * 37 + 11 = 85 (0x55);
// the fill byte wraps modulo 256.
void syntheticSector(uint32_t lba, uint8_t* out) {
  out[0] = uint8_t(lba >> 24);
  out[1] = uint8_t(lba >> 16);
  out[2] = uint8_t(lba >> 8);
  out[3] = uint8_t(lba);
  memset(out + 4, uint8_t(lba * 37u + 11u), 2044);
}

// The copy in the state, not d, receives a TOC built by openMedium. The log is opened for writing
// from the start, and a log that cannot be opened aborts the run.
void configure(const Drive& d) {
  State& s = state();
  reset(s);
  s.drive = d;
  s.configured = true;
  openMedium(s);
  if (!d.log.empty()) {
    s.log = fopen(d.log.c_str(), "wb");
    if (!s.log) abort();
  }
}

// Directives are applied to the d passed in, which is not cleared first, so defaults and earlier
// settings stand unless a line overrides them. Blank lines and lines whose first word begins with
// '#' are skipped; the first bad line prints its number and stops the reading.
bool configureFromFile(const std::string& path, Drive& d) {
  std::ifstream in(path);
  if (!in) {
    fprintf(stderr, "simdrive: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    std::istringstream ws(line);
    std::vector<std::string> w;
    for (std::string t; ws >> t;) w.push_back(t);
    if (w.empty() || w[0][0] == '#') continue;
    bool ok = true;
    const std::string& k = w[0];
    if (k == "optical" && w.size() == 2) {
      d.optical = w[1];
    } else if (k == "open" && w.size() == 2) {
      // "rw" allows both opens, "ro" only read-only ones, "none" neither; any other word clears
      // both and rejects the line.
      d.readWrite = w[1] == "rw";
      d.readOnly = w[1] == "rw" || w[1] == "ro";
      ok = d.readOnly || w[1] == "none";
    } else if (k == "medium" && w.size() == 2) {
      d.medium = Drive::Medium::File;
      d.mediumFile = w[1];
    } else if (k == "synthetic" && w.size() == 2) {
      d.medium = Drive::Medium::Synthetic;
      d.sectors = static_cast<uint32_t>(strtoul(w[1].c_str(), nullptr, 10));
    } else if (k == "tocbytes") {
      // Each byte is appended as it is read, and a second tocbytes line extends the first; a bad
      // byte ends the loop and rejects the line.
      for (size_t i = 1; i < w.size() && ok; i++) {
        uint8_t b = 0;
        ok = parseByte(w[i], b);
        d.toc.push_back(b);
      }
    } else if (k == "on" && w.size() >= 4) {
      Rule r;
      if (w[1] == "tur") r.command = Command::TestUnitReady;
      else if (w[1] == "toc") r.command = Command::ReadToc;
      else if (w[1] == "read10") r.command = Command::Read10;
      else if (w[1] == "inquiry") r.command = Command::Inquiry;
      else ok = false;
      // "#n" sets nth, "@lba" sets lba; "*" keeps both at their defaults, which match every
      // command of the kind.
      if (w[2][0] == '#') r.nth = atoi(w[2].c_str() + 1);
      else if (w[2][0] == '@') r.lba = atoll(w[2].c_str() + 1);
      else ok = ok && w[2] == "*";
      uint8_t b[3] = {0, 0, 0};
      if (w[3] == "fail" && w.size() == 4) r.outcome = notCarriedOut();
      else if (w[3] == "check" && w.size() == 7 && parseByte(w[4], b[0]) && parseByte(w[5], b[1]) &&
               parseByte(w[6], b[2]))
        r.outcome = checkCondition(b[0], b[1], b[2]);
      else if (w[3] == "status" && w.size() == 5 && parseByte(w[4], b[0])) r.outcome = status(b[0]);
      else if (w[3] == "deliver" && w.size() == 5)
        r.outcome = deliver(static_cast<uint32_t>(strtoul(w[4].c_str(), nullptr, 10)));
      else ok = false;
      // The rule is appended even when the line is rejected, since a rejected line stops the
      // reading anyway.
      d.script.push_back(r);
    } else if (k == "bad" && w.size() >= 2) {
      // With only an LBA, or an LBA and a count, the default MEDIUM ERROR sense stands; a fourth
      // word must begin a fail or check outcome.
      BadRun b;
      b.lba = static_cast<uint32_t>(strtoul(w[1].c_str(), nullptr, 10));
      b.count = w.size() >= 3 ? static_cast<uint32_t>(strtoul(w[2].c_str(), nullptr, 10)) : 1;
      b.outcome = checkCondition(0x03, 0x11, 0x00);
      uint8_t c[3] = {0, 0, 0};
      if (w.size() == 4 && w[3] == "fail") b.outcome = notCarriedOut();
      else if (w.size() == 7 && w[3] == "check" && parseByte(w[4], c[0]) && parseByte(w[5], c[1]) &&
               parseByte(w[6], c[2]))
        b.outcome = checkCondition(c[0], c[1], c[2]);
      else ok = w.size() <= 3;
      d.bad.push_back(b);
    } else if (k == "gone" && w.size() == 2) {
      d.goneAfterReads = atoi(w[1].c_str());
    } else if (k == "interrupt" && w.size() == 2) {
      d.interruptAfterRead = atoi(w[1].c_str());
    } else if (k == "image-to-null" && w.size() == 2) {
      d.imageToNull = w[1];
    } else if (k == "no-buffer" && w.size() == 1) {
      d.noBuffer = true;
    } else if (k == "names" && w.size() >= 3) {
      d.vendor = w[1];
      d.model = w[2];
      // The model's words are joined with single blanks, so runs of blanks in the file become one.
      for (size_t i = 3; i < w.size(); i++) d.model += " " + w[i];
    } else if (k == "log" && w.size() == 2) {
      d.log = w[1];
    } else {
      ok = false;
    }
    if (!ok) {
      fprintf(stderr, "simdrive: %s:%d: cannot read \"%s\"\n", path.c_str(), n, line.c_str());
      return false;
    }
  }
  return true;
}

const std::vector<std::string>& driveTypeQueries() { return state().queries; }
const std::vector<Open>& opens() { return state().opens; }
const std::vector<Request>& requests() { return state().requests; }

// Built from the recorded requests each time it is called, so refused and not-carried-out READ(10)
// blocks appear too, with good false.
std::vector<Read> reads() {
  std::vector<Read> r;
  for (const Request& q : state().requests) {
    const UCHAR* c = q.block.sptd.Cdb;
    if (c[0] != 0x28) continue;
    r.push_back({(uint32_t(c[2]) << 24) | (uint32_t(c[3]) << 16) | (uint32_t(c[4]) << 8) | c[5],
                 (uint32_t(c[7]) << 8) | c[8], q.carriedOut && q.status == 0, q.block.sptd.TimeOutValue});
  }
  return r;
}

// READ(10) commands that were refused, not carried out or answered with a status other than GOOD.
int failedReads() {
  int n = 0;
  for (const Read& r : reads()) n += !r.good;
  return n;
}
int openHandles() { return static_cast<int>(state().handles.size()); }
int closeCalls() { return state().closeCalls; }
// Both go through ready(), so a call from the malloc or OwnOpen wrap configures the drive from the
// environment if nothing else has yet.
bool noBuffer() { return ready().drive.noBuffer; }
std::string imageToNull() { return ready().drive.imageToNull; }

// The 32-bit FNV-1a offset basis and prime: an empty TOC gives "rescue-811C9DC5" followed by the
// suffix and ".hex".
std::string keptImageName(const std::vector<uint8_t>& toc, const std::string& suffix) {
  uint32_t h = 2166136261u;
  for (uint8_t b : toc) h = (h ^ b) * 16777619u;
  char name[32];
  snprintf(name, sizeof name, "rescue-%08X", h);
  return name + suffix + ".hex";
}

}  // namespace simdrive

using namespace simdrive;

// Every query is recorded. Only the "X:\" form with X among the optical letters is a CD drive, and
// the letter test is case-sensitive, so "e:\" with letter E is not.
UINT GetDriveTypeA(LPCSTR lpRootPathName) {
  State& s = ready();
  // The letter as passed, even a NUL (open_volume's name goes on after it).
  std::string root = std::string(1, lpRootPathName[0]) + std::string(lpRootPathName + 1);
  s.queries.push_back(root);
  bool optical = root.size() == 3 && root[1] == ':' && root[2] == '\\' &&
                 s.drive.optical.find(root[0]) != std::string::npos;
  UINT type = optical ? DRIVE_CDROM : DRIVE_NO_ROOT_DIR;
  std::string shown = root[0] ? root : "\\0" + root.substr(1);
  logLine("GetDriveTypeA " + shown + " -> " + std::to_string(type));
  return type;
}

// Only the six-character "\\.\X:" form with an optical letter can be granted; an open with write
// access needs readWrite, any other needs readOnly. Every call is recorded, granted or refused.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  State& s = ready();
  std::string name = lpFileName;
  bool ours = name.size() == 6 && name.compare(0, 4, "\\\\.\\") == 0 && name[5] == ':' &&
              s.drive.optical.find(name[4]) != std::string::npos;
  bool write = (dwDesiredAccess & GENERIC_WRITE) != 0;
  bool granted = ours && (write ? s.drive.readWrite : s.drive.readOnly);
  s.opens.push_back(Open{name, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                         dwFlagsAndAttributes, lpSecurityAttributes != nullptr,
                         hTemplateFile != nullptr, granted});
  char access[16];
  snprintf(access, sizeof access, "%08X", dwDesiredAccess);
  logLine("CreateFileA " + name + " " + access + (granted ? " -> opened" : " -> refused"));
  if (!granted) return INVALID_HANDLE_VALUE;
#ifdef _WIN32
  if (!s.drive.imageToNull.empty()) {
    // The program's opens are not taken over here (NoBuffer.cpp).
    fprintf(stderr, "simdrive: image-to-null is not available on Windows\n");
    abort();
  }
#endif
  intptr_t h = s.nextHandle++;
  s.handles.push_back(h);
  return reinterpret_cast<HANDLE>(h);
}

namespace {

// The request is recorded as soon as both buffers exist, before any check, so tests also see
// malformed blocks; at most the size of the stored block is copied from the input.
BOOL answerRequest(State& s, HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                   DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                   LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  if (!lpInBuffer || !lpOutBuffer) {
    logLine("DeviceIoControl -> refused: no request block");
    return FALSE;
  }
  Request r;
  memset(&r.block, 0, sizeof r.block);
  memcpy(&r.block, lpInBuffer, std::min<size_t>(nInBufferSize, sizeof r.block));
  r.code = dwIoControlCode;
  r.inSize = nInBufferSize;
  r.outSize = nOutBufferSize;
  r.sameBuffers = lpInBuffer == lpOutBuffer;
  const SCSI_PASS_THROUGH_DIRECT& in = r.block.sptd;
  r.transferZeroed = true;
  if (in.DataBuffer && in.DataTransferLength) {
    const uint8_t* p = static_cast<const uint8_t*>(in.DataBuffer);
    // Each byte is compared with the next one, so the whole buffer equals its first byte, which
    // must be zero; a one-byte buffer compares no bytes.
    r.transferZeroed = p[0] == 0 && memcmp(p, p + 1, in.DataTransferLength - 1) == 0;
  }
  s.requests.push_back(r);
  std::string line = "DeviceIoControl CDB " + hex(in.Cdb, std::min<size_t>(in.CdbLength, 16));

  bool open = false;
  for (intptr_t h : s.handles) open |= reinterpret_cast<HANDLE>(h) == hDevice;
  // The handle must be open, the call synchronous, input and output one buffer, and the sense area
  // must lie after the SPTD inside the output buffer.
  bool wellFormed = open && dwIoControlCode == IOCTL_SCSI_PASS_THROUGH_DIRECT && !lpOverlapped &&
                    r.sameBuffers && nInBufferSize >= sizeof(SCSI_PASS_THROUGH_DIRECT) &&
                    nOutBufferSize >= sizeof(SCSI_PASS_THROUGH_DIRECT) &&
                    in.Length == sizeof(SCSI_PASS_THROUGH_DIRECT) && in.CdbLength >= 1 &&
                    in.CdbLength <= 16 && in.SenseInfoOffset >= sizeof(SCSI_PASS_THROUGH_DIRECT) &&
                    in.SenseInfoOffset + in.SenseInfoLength <= nOutBufferSize;
  if (!wellFormed) {
    logLine(line + " -> refused: not a well-formed request");
    return FALSE;
  }
  // With "gone 3", the fourth READ(10) and every later request of any command return FALSE, since
  // the count never falls again.
  if (in.Cdb[0] == 0x28) s.readsSeen++;
  if (s.drive.goneAfterReads >= 0 && s.readsSeen > s.drive.goneAfterReads) {
    logLine(line + " -> not carried out");
    return FALSE;
  }

  // Scripted commands; any other is answered as the drive would.
  const Rule* rule = nullptr;
  // Only these four opcodes can be scripted; any other reaches answer() with a Normal outcome.
  if (in.Cdb[0] == 0x00) rule = ruleFor(s, Command::TestUnitReady, in.Cdb);
  if (in.Cdb[0] == 0x43) rule = ruleFor(s, Command::ReadToc, in.Cdb);
  if (in.Cdb[0] == 0x28) rule = ruleFor(s, Command::Read10, in.Cdb);
  if (in.Cdb[0] == 0x12) rule = ruleFor(s, Command::Inquiry, in.Cdb);
  Outcome o = rule ? rule->outcome : Outcome{};
  // Bad runs count only when no rule matched. Overlap of [first, first + n) with [lba, lba +
  // count): a run at 100 of 2 sectors and a read of 3 sectors at 98 share sector 100. The first
  // overlapping run wins.
  if (in.Cdb[0] == 0x28 && !rule) {
    uint32_t first = (uint32_t(in.Cdb[2]) << 24) | (in.Cdb[3] << 16) | (in.Cdb[4] << 8) | in.Cdb[5];
    uint32_t n = (in.Cdb[7] << 8) | in.Cdb[8];
    for (const BadRun& b : s.drive.bad)
      if (uint64_t(first) < uint64_t(b.lba) + b.count && uint64_t(b.lba) < uint64_t(first) + n) {
        o = b.outcome;
        break;
      }
  }
  if (o.kind == Outcome::NotCarriedOut) {
    logLine(line + " -> not carried out");
    return FALSE;
  }

  Answer a;
  uint32_t lba = (uint32_t(in.Cdb[2]) << 24) | (in.Cdb[3] << 16) | (in.Cdb[4] << 8) | in.Cdb[5];
  uint32_t count = (in.Cdb[7] << 8) | in.Cdb[8];
  // The fast path needs no scripted outcome, a disc, a range within it, data-in and a buffer of
  // exactly 2048 bytes per sector; anything else is answered through answer() and copied below.
  bool plainRead = in.Cdb[0] == 0x28 && o.kind == Outcome::Normal && s.drive.medium != Drive::Medium::None &&
                   uint64_t(lba) + count <= s.mediumSectors && in.DataIn == SCSI_IOCTL_DATA_IN &&
                   in.DataBuffer && in.DataTransferLength == 2048u * count;
  if (plainRead) {
    // The common case, straight into the caller's buffer.
    readSectors(s, lba, count, static_cast<uint8_t*>(in.DataBuffer));
    SCSI_PASS_THROUGH_DIRECT* out = static_cast<SCSI_PASS_THROUGH_DIRECT*>(lpOutBuffer);
    out->ScsiStatus = 0;
    out->SenseInfoLength = 0;
    if (lpBytesReturned) *lpBytesReturned = sizeof *out;
    logLine(line + " -> status 00");
    return TRUE;
  }
  // CHECK CONDITION and a plain status replace the drive's answer, so no data is transferred.
  // Deliver keeps the drive's data but forces GOOD and cuts it: "deliver 10" on a one-sector read
  // returns 10 bytes, while on an empty drive it returns GOOD with no data.
  if (o.kind == Outcome::CheckCondition) {
    a.status = 2;
    a.sense = o.sense;
  } else if (o.kind == Outcome::Status) {
    a.status = o.status;
  } else {
    a = answer(s, in);
    if (o.kind == Outcome::Deliver) {
      a.status = 0;
      a.sense.clear();
      a.data.resize(std::min<size_t>(a.data.size(), o.bytes));
    }
  }

  uint8_t* block = static_cast<uint8_t*>(lpOutBuffer);
  SCSI_PASS_THROUGH_DIRECT* out = static_cast<SCSI_PASS_THROUGH_DIRECT*>(lpOutBuffer);
  // Data flows only for a data-in request with a buffer, capped at its transfer length; sense is
  // capped at the caller's sense length and written at SenseInfoOffset inside the output block.
  size_t n = in.DataIn == SCSI_IOCTL_DATA_IN && in.DataBuffer
                 ? std::min<size_t>(a.data.size(), in.DataTransferLength)
                 : 0;
  if (n) memcpy(in.DataBuffer, a.data.data(), n);
  size_t sn = std::min<size_t>(a.sense.size(), in.SenseInfoLength);
  if (sn) memcpy(block + in.SenseInfoOffset, a.sense.data(), sn);
  out->ScsiStatus = a.status;
  out->SenseInfoLength = static_cast<UCHAR>(sn);
  out->DataTransferLength = static_cast<ULONG>(n);
  // With sense, the bytes returned reach the end of the sense area; without, only the SPTD.
  if (lpBytesReturned) *lpBytesReturned = static_cast<DWORD>(sn ? in.SenseInfoOffset + sn : sizeof *out);
  char st[32];
  snprintf(st, sizeof st, " -> status %02X", a.status);
  logLine(line + st + (sn ? ", sense " + hex(a.sense.data(), sn) : std::string()));
  return TRUE;
}

}  // namespace

// answerRequest records nothing when a buffer is missing, hence the size check before the answer
// is filled in; the status is read back from the output block it wrote.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                     DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                     LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  State& s = ready();
  size_t before = s.requests.size();
  BOOL carried = answerRequest(s, hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                               nOutBufferSize, lpBytesReturned, lpOverlapped);
  if (s.requests.size() > before) {
    Request& r = s.requests.back();
    r.carriedOut = carried;
    r.status = carried ? static_cast<SCSI_PASS_THROUGH_DIRECT*>(lpOutBuffer)->ScsiStatus : 0;
    // SIGINT is raised after the answer is recorded and before the caller sees it, when a READ(10)
    // leaves readsSeen equal to interruptAfterRead: "interrupt 2" fires after the second
    // well-formed one.
    if (r.block.sptd.Cdb[0] == 0x28 && s.readsSeen == s.drive.interruptAfterRead) raise(SIGINT);
  }
  return carried;
}

// Copies up to Cap upper-case letters and digits from the optical letters, adds no terminator and
// returns how many it copied.
int OpticalDriveLetters(char* Letters, int Cap) {
  State& s = ready();
  int n = 0;
  for (char c : s.drive.optical)
    if (n < Cap && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) Letters[n++] = c;
  return n;
}

// Every call is counted. A handle that is unknown or already closed returns FALSE; an open one is
// removed so openHandles() drops by one.
BOOL CloseHandle(HANDLE hObject) {
  State& s = ready();
  s.closeCalls++;
  for (size_t i = 0; i < s.handles.size(); i++)
    if (reinterpret_cast<HANDLE>(s.handles[i]) == hObject) {
      s.handles.erase(s.handles.begin() + static_cast<long>(i));
      logLine("CloseHandle -> closed");
      return TRUE;
    }
  logLine("CloseHandle -> not an open handle");
  return FALSE;
}
