// SPDX-License-Identifier: GPL-3.0-or-later
// The optical drive: opening it by its letter and the SCSI commands sent
// through the one pass-through request block.
#ifndef DISCSIFT_DRIVE_H
#define DISCSIFT_DRIVE_H

#include "my_ntddscsi.h"
#include "spc.h"
#include "winkernel.h"

// Size of data_buf: 32 sectors of 2048 bytes.
#define DATA_BUF_SIZE 65536u
#define DATA_BUF_ALIGN 4096u
#define SECTOR_SIZE 2048u

// The one request block, reused by every command.
extern T_SPDT_SBUF sptd_sb;
// The one transfer buffer of DATA_BUF_SIZE bytes; the drive writes into it
// directly. Allocated and freed by the disc-mode run.
extern unsigned char* data_buf;

// Opens the drive named by the letter (prints why it cannot);
// INVALID_HANDLE_VALUE when it is not optical or cannot be opened.
HANDLE open_volume(char drive_letter);

// The commands: each fills sptd_sb, clears the sense buffer (and the part of
// data_buf it transfers), sends the request and returns whether it was
// carried out. The caller judges sptd_sb.sptd.ScsiStatus.
BOOL test_unit_ready(HANDLE hVolume);
BOOL read_TOC_PMA_ATIP(HANDLE hVolume, unsigned char in_format, unsigned char in_trk_sess_no,
                       unsigned short in_data_trans_len);
BOOL read10(HANDLE hVolume, unsigned long LBA_sector, unsigned short n_sectors);
// INQUIRY (standard data, in_alloc_len bytes): the drive's type, vendor and
// model, answered with or without a disc.
#define INQUIRY_LEN 36u
BOOL inquiry(HANDLE hVolume, unsigned char in_alloc_len);
// The vendor and model of standard INQUIRY data (len bytes of it) as one
// line: "VENDOR MODEL", blanks trimmed, anything not printable ASCII
// shown as '?'. Empty when the data holds neither.
void inquiry_vendor_model(const unsigned char* data, unsigned long len, char* out, unsigned long cap);

// Prints the sense key, ASC and ASCQ of the last command.
void disp_sense();

// The sense key, ASC and ASCQ of the last command's sense data, fixed or
// descriptor format: the one place where sense bytes are decoded.
void sense_key_asc_ascq(unsigned char& key, unsigned char& ASC, unsigned char& ASCQ);

// What became of the last command, judged from whether the platform
// carried it out, its status byte and its sense data: the one place where
// the drive's answer is judged. The callers decide what each means to them.
enum CommandOutcome {
  CmdGood,            // carried out, status GOOD
  CmdNotCarriedOut,   // the request did not reach the drive and back (or timed out)
  CmdOtherStatus,     // a status other than GOOD and CHECK CONDITION
  CmdCheckCondition,  // CHECK CONDITION with any sense not named below
  CmdBecomingReady,   // NOT READY, 04/xx: the drive is spinning up or busy
  CmdNoMedium,        // NOT READY, 3A/xx: no disc in the drive
  CmdMediumChanged    // UNIT ATTENTION, 28/00: the disc was changed
};
CommandOutcome judge_command(BOOL carried_out);
// Prints a carried-out command's status that is not GOOD: the sense data
// for CHECK CONDITION, else the unhandled status code.
void report_status();

// Time-out in seconds of every later command; TIME_OUT_SECONDS (30 hours)
// unless a rescue made it shorter.
#define TIME_OUT_SECONDS 108000u
void set_command_time_out(unsigned long seconds);

// TEST UNIT READY up to three times; true once the drive answered GOOD.
BOOL verified_test_unit_ready3(HANDLE hVolume);
// The TOC (format 0, LBA addresses): the 4-byte header, then the whole
// response; true when data_buf holds it.
BOOL verified_read_TOC(HANDLE hVolume, unsigned long data_buffer_size);
// Walks the TOC response in data_buf: out_n_tracks gets the number of
// tracks, out_n_sectors the lead-out start address when there is one.
BOOL find_leadout_from_TOC(const unsigned char* toc, unsigned char& out_n_tracks,
                           unsigned int& out_n_sectors);

// Waits this many milliseconds (pause.cpp).
void pause_ms(unsigned int ms);

#endif
