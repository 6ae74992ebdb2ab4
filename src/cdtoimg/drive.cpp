// SPDX-License-Identifier: GPL-3.0-or-later
// The optical drive: opening it by its letter, the three SCSI commands the
// rip needs and the INQUIRY that names a drive, and sense reporting.
//
// Every command goes through the one request block sptd_sb and lands in the
// one transfer buffer data_buf; the command functions only fill, clear and
// send, and the caller judges the status byte and reads the data.
#include "drive.h"

#include <stdio.h>
#include <string.h>

#include "Console.h"
#include "RunStatus.h"

T_SPDT_SBUF sptd_sb;
unsigned char* data_buf;

// 30 hours by default: a drive that is spinning up or recovering a
// scratched sector is never cut off. The rescue of a damaged disc sets a
// shorter one, so that a drive that hangs on a bad sector costs minutes.
static unsigned long command_time_out = TIME_OUT_SECONDS;

void set_command_time_out(unsigned long seconds) { command_time_out = seconds; }

HANDLE open_volume(char drive_letter) {
  char szRootName[4] = {drive_letter, ':', '\\', 0};
  char szVolumeName[7] = {'\\', '\\', '.', '\\', drive_letter, ':', 0};

  if (GetDriveTypeA(szRootName) != DRIVE_CDROM) {
    printf("Drive type is not CDROM/DVD, aborting.\n");
#if defined(_WIN32) && !defined(DISCSIFT_SIMULATED_KERNEL)
    // Elsewhere the platform layer says which device it looked for.
    SayCannot("use drive", szRootName, "not a CD/DVD drive");
#endif
    return INVALID_HANDLE_VALUE;
  }
  printf("Drive type is recognised as CDROM/DVD.\n");

  HANDLE hVolume = CreateFileA(szVolumeName, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
  if (hVolume == INVALID_HANDLE_VALUE) {
    // A drive that refuses writing still reads.
    hVolume = CreateFileA(szVolumeName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hVolume == INVALID_HANDLE_VALUE) {
      printf("Could not create handle for CD/DVD device.\n");
#if defined(_WIN32) && !defined(DISCSIFT_SIMULATED_KERNEL)
      // Elsewhere the platform layer names the device it tried, and why.
      SaySystemReason("open", szVolumeName, GetLastError());
#endif
    }
  }
  return hVolume;
}

// Fills every field of the block that a command writes (ScsiStatus is the
// drive's), and clears the command block and the sense buffer.
static void fill_request(unsigned char CdbLength, unsigned char DataIn,
                         unsigned long DataTransferLength) {
  SCSI_PASS_THROUGH_DIRECT& sptd = sptd_sb.sptd;
  sptd.Length = (USHORT)sizeof(SCSI_PASS_THROUGH_DIRECT);
  sptd.PathId = 0;
  sptd.TargetId = 0;
  sptd.Lun = 0;
  sptd.CdbLength = CdbLength;
  sptd.SenseInfoLength = SENSE_BUF_LEN;
  sptd.DataIn = DataIn;
  sptd.DataTransferLength = (ULONG)DataTransferLength;
  sptd.TimeOutValue = (ULONG)command_time_out;
  sptd.DataBuffer = data_buf;
  sptd.SenseInfoOffset = (ULONG)offsetof(T_SPDT_SBUF, SenseBuf);
  memset(sptd.Cdb, 0, sizeof sptd.Cdb);
}

static BOOL send_request(HANDLE hVolume) {
  DWORD dwBytesReturned = 0;
  memset(sptd_sb.SenseBuf, 0, sizeof sptd_sb.SenseBuf);
  return DeviceIoControl(hVolume, IOCTL_SCSI_PASS_THROUGH_DIRECT, &sptd_sb, sizeof(T_SPDT_SBUF),
                         &sptd_sb, sizeof(T_SPDT_SBUF), &dwBytesReturned, NULL);
}

BOOL test_unit_ready(HANDLE hVolume) {
  T_test_unit_ready cdb;
  memset(&cdb, 0, sizeof cdb);  // opcode 0x00, every field zero
  fill_request(sizeof cdb, SCSI_IOCTL_DATA_UNSPECIFIED, 0);
  memcpy(sptd_sb.sptd.Cdb, &cdb, sizeof cdb);
  return send_request(hVolume);
}

BOOL read_TOC_PMA_ATIP(HANDLE hVolume, unsigned char in_format, unsigned char in_trk_sess_no,
                       unsigned short in_data_trans_len) {
  fill_request(10, SCSI_IOCTL_DATA_IN, in_data_trans_len);
  UCHAR* cdb = sptd_sb.sptd.Cdb;
  cdb[0] = 0x43;  // READ TOC/PMA/ATIP
  cdb[1] = 0x00;  // MSF clear: logical block addresses
  cdb[2] = in_format;
  cdb[6] = in_trk_sess_no;
  cdb[7] = (UCHAR)(in_data_trans_len >> 8);
  cdb[8] = (UCHAR)in_data_trans_len;
  memset(data_buf, 0, in_data_trans_len);
  return send_request(hVolume);
}

BOOL read10(HANDLE hVolume, unsigned long LBA_sector, unsigned short n_sectors) {
  unsigned long Len = (unsigned long)n_sectors * SECTOR_SIZE;
  fill_request(10, SCSI_IOCTL_DATA_IN, Len);
  UCHAR* cdb = sptd_sb.sptd.Cdb;
  cdb[0] = 0x28;  // READ(10)
  cdb[2] = (UCHAR)(LBA_sector >> 24);
  cdb[3] = (UCHAR)(LBA_sector >> 16);
  cdb[4] = (UCHAR)(LBA_sector >> 8);
  cdb[5] = (UCHAR)LBA_sector;
  cdb[7] = (UCHAR)(n_sectors >> 8);
  cdb[8] = (UCHAR)n_sectors;
  // Bytes the drive does not deliver read as zero.
  memset(data_buf, 0, Len);
  return send_request(hVolume);
}

BOOL inquiry(HANDLE hVolume, unsigned char in_alloc_len) {
  fill_request(6, SCSI_IOCTL_DATA_IN, in_alloc_len);
  UCHAR* cdb = sptd_sb.sptd.Cdb;
  cdb[0] = 0x12;  // INQUIRY; EVPD clear: the standard data
  cdb[4] = in_alloc_len;
  memset(data_buf, 0, in_alloc_len);
  return send_request(hVolume);
}

// Appends the field's bytes without the blanks around them.
static void append_field(const unsigned char* field, unsigned long len, char* out, unsigned long cap) {
  while (len > 0 && (field[len - 1] == ' ' || field[len - 1] == 0)) len--;
  unsigned long start = 0;
  while (start < len && field[start] == ' ') start++;
  if (start == len) return;
  unsigned long n = (unsigned long)strlen(out);
  if (n > 0 && n + 1 < cap) out[n++] = ' ';
  for (unsigned long i = start; i < len && n + 1 < cap; i++)
    out[n++] = field[i] >= 0x20 && field[i] < 0x7F ? (char)field[i] : '?';
  out[n] = 0;
}

void inquiry_vendor_model(const unsigned char* data, unsigned long len, char* out, unsigned long cap) {
  if (cap == 0) return;
  out[0] = 0;
  // Vendor at bytes 8 to 15, product at 16 to 31.
  if (len > 8) append_field(data + 8, (len < 16 ? len : 16) - 8, out, cap);
  if (len > 16) append_field(data + 16, (len < 32 ? len : 32) - 16, out, cap);
}

void sense_key_asc_ascq(unsigned char& key, unsigned char& ASC, unsigned char& ASCQ) {
  const unsigned char* b = sptd_sb.SenseBuf;
  unsigned char response_code = b[0] & 0x7F;
  if (response_code == 0x72 || response_code == 0x73) {
    // Descriptor format: the three fields right after the response code.
    key = b[1] & 0x0F;
    ASC = b[2];
    ASCQ = b[3];
    return;
  }
  const T_sense_data* sense = (const T_sense_data*)b;  // its first 18 bytes
  key = sense->flags_sensekey & 0x0F;
  ASC = sense->ASC;
  ASCQ = sense->ASCQ;
}

void disp_sense() {
  unsigned char key, ASC, ASCQ;
  sense_key_asc_ascq(key, ASC, ASCQ);
  printf("Sense data, key:ASC:ASCQ: %02X:%02X:%02X", key, ASC, ASCQ);
  if (key == 0 && ASC == 0 && ASCQ == 0) {
    printf(" - No additional sense info.");
  } else if (key == 2 && ASC == 0x3A) {  // NOT READY, MEDIUM NOT PRESENT
    if (ASCQ == 0) printf(" - Medium not present.");
    if (ASCQ == 1) printf(" - Medium not present-tray closed.");
    if (ASCQ == 2) printf(" - Medium not present-tray open.");
  }
  printf("\n");
}

CommandOutcome judge_command(BOOL carried_out) {
  if (!carried_out) return CmdNotCarriedOut;
  unsigned char ScsiStatus = sptd_sb.sptd.ScsiStatus;
  if (ScsiStatus == 0) return CmdGood;
  if (ScsiStatus != 2) return CmdOtherStatus;  // not CHECK CONDITION
  unsigned char key, ASC, ASCQ;
  sense_key_asc_ascq(key, ASC, ASCQ);
  if (key == 2 && ASC == 0x04) return CmdBecomingReady;
  if (key == 2 && ASC == 0x3A) return CmdNoMedium;
  if (key == 6 && ASC == 0x28 && ASCQ == 0) return CmdMediumChanged;
  return CmdCheckCondition;
}

void report_status() {
  if (sptd_sb.sptd.ScsiStatus == 2)  // CHECK CONDITION
    disp_sense();
  else
    printf("Command sent but returned with an unhandled status code: %02X\n", sptd_sb.sptd.ScsiStatus);
}

BOOL verified_test_unit_ready3(HANDLE hVolume) {
  BOOL success = FALSE;
  for (int tries = 0; tries < 3; tries++) {
    printf("Sending SPC1 Test Unit CDB6 command..");
    CommandOutcome outcome = judge_command(test_unit_ready(hVolume));
    if (outcome == CmdGood) {
      printf("done.\n");
      printf("Returned good status.\n");
      return TRUE;
    }
    success = FALSE;
    if (outcome == CmdNotCarriedOut) {
      printf("failed.\n");
      printf("DeviceIOControl returned with failed status.\n");
    } else {
      printf("done.\n");
      report_status();
    }
  }
  return success;
}

BOOL verified_read_TOC(HANDLE hVolume, unsigned long data_buffer_size) {
  printf("Sending read TOC command..");
  // The 4-byte header first: it tells how long the whole response is.
  CommandOutcome outcome = judge_command(read_TOC_PMA_ATIP(hVolume, 0, 0, 4));
  if (outcome == CmdNotCarriedOut) {
    printf("failed.\n");
    printf("Could not return 4 byte Read TOC header.\n");
    return FALSE;
  }
  if (outcome != CmdGood) {
    printf("done.\n");
    report_status();
    return FALSE;
  }
  unsigned long alloc_len = ((unsigned long)data_buf[0] << 8) | data_buf[1];
  if (alloc_len == 0) return TRUE;
  if (alloc_len + 2 > data_buffer_size) alloc_len = data_buffer_size - 2;
  // The allocation length is 16 bits: a longer response is asked for as
  // far as the field reaches (the lead-out search then rejects it).
  if (alloc_len + 2 > 0xFFFF) alloc_len = 0xFFFF - 2;

  outcome = judge_command(read_TOC_PMA_ATIP(hVolume, 0, 0, (unsigned short)(alloc_len + 2)));
  if (outcome == CmdNotCarriedOut) {
    printf("failed.\n");
    printf("Could only return 4 byte Read TOC header.\n");
    return FALSE;
  }
  printf("done.\n");
  if (outcome == CmdGood) return TRUE;
  report_status();
  return FALSE;
}

BOOL find_leadout_from_TOC(const unsigned char* toc, unsigned char& out_n_tracks,
                           unsigned int& out_n_sectors) {
  unsigned short TOC_response_data_len = (unsigned short)((((unsigned)toc[0] << 8) | toc[1]) + 2);
  BOOL found_leadout = FALSE;
  out_n_tracks = 0;
  for (unsigned int i = 4; i < TOC_response_data_len; i += 8) {
    if (i + 7 >= TOC_response_data_len) continue;  // cut short by the data length
    if ((toc[i + 1] >> 4) != 1) continue;           // ADR 1: track start addresses
    if (toc[i + 2] == 0xAA) {
      out_n_sectors = ((unsigned int)toc[i + 4] << 24) | ((unsigned int)toc[i + 5] << 16) |
                      ((unsigned int)toc[i + 6] << 8) | toc[i + 7];
      found_leadout = TRUE;
    } else {
      out_n_tracks++;
    }
  }
  return found_leadout;
}

