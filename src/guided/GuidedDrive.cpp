// SPDX-License-Identifier: GPL-3.0-or-later
// The guided run's own look at a drive, before any run: who made it,
// whether a disc is in, and which disc. It speaks for itself and prints
// none of the rip's messages.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Guided.h"
#include "NonPosix.h"
#include "cdtoimg.h"

// A probe never waits long on a drive that hangs.
#define PROBE_TIME_OUT_SECONDS 5u

// data_buf for the probes, on a page boundary as the rip's.
static unsigned char* ProbeBuffer(void) {
  static unsigned char* Block;
  if (Block == NULL) Block = (unsigned char*)malloc(DATA_BUF_SIZE + DATA_BUF_ALIGN);
  if (Block == NULL) return NULL;
  return (unsigned char*)(((size_t)Block + DATA_BUF_ALIGN - 1) & ~(size_t)(DATA_BUF_ALIGN - 1));
}

static HANDLE OpenDrive(char Letter) {
  char Volume[7] = {'\\', '\\', '.', '\\', Letter, ':', 0};
  HANDLE h = CreateFileA(Volume, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE)
    h = CreateFileA(Volume, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, NULL);
  return h;
}

int GuidedProbeDrive(char Letter, char* Name, unsigned long Cap, int* HasDisc) {
  Name[0] = 0;
  *HasDisc = 0;
  data_buf = ProbeBuffer();
  if (data_buf == NULL) return 0;
  HANDLE h = OpenDrive(Letter);
  if (h == INVALID_HANDLE_VALUE) return 0;
  set_command_time_out(PROBE_TIME_OUT_SECONDS);
  if (judge_command(inquiry(h, INQUIRY_LEN)) == CmdGood) {
    unsigned long Got = sptd_sb.sptd.DataTransferLength;  // what the drive delivered
    inquiry_vendor_model(data_buf, Got < INQUIRY_LEN ? Got : INQUIRY_LEN, Name, Cap);
  }
  *HasDisc = judge_command(test_unit_ready(h)) == CmdGood;
  set_command_time_out(TIME_OUT_SECONDS);
  CloseHandle(h);
  return 1;
}

// The table of contents, both stages, bounded by the buffer; 0 when it
// cannot be read.
static int TocHashOf(HANDLE h, unsigned long long* TocHash) {
  if (judge_command(read_TOC_PMA_ATIP(h, 0, 0, 4)) != CmdGood) return 0;
  unsigned long Len = (((unsigned long)data_buf[0] << 8) | data_buf[1]) + 2;
  if (Len > 4096) Len = 4096;
  if (judge_command(read_TOC_PMA_ATIP(h, 0, 0, (unsigned short)Len)) != CmdGood) return 0;
  unsigned long long Hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned long i = 0; i < Len; i++) Hash = (Hash ^ data_buf[i]) * 1099511628211ull;
  *TocHash = Hash;
  return 1;
}

int GuidedWaitForDisc(char Letter, unsigned int Seconds, unsigned long long* TocHash) {
  *TocHash = 0;
  data_buf = ProbeBuffer();
  if (data_buf == NULL) return 0;
  HANDLE h = OpenDrive(Letter);
  if (h == INVALID_HANDLE_VALUE) return 0;
  set_command_time_out(PROBE_TIME_OUT_SECONDS);
  unsigned long long Start = MonotonicMs();
  int Ready = 0, Said = 0;
  for (;;) {
    Ready = judge_command(test_unit_ready(h)) == CmdGood;
    if (Ready || MonotonicMs() - Start >= Seconds * 1000ull) break;
    if (!Said) {
      printf("Waiting for the disc in drive %c: to be ready (up to %u seconds) ...\n", Letter, Seconds);
      fflush(stdout);
      Said = 1;
    }
    pause_ms(1000);
  }
  if (Ready && Said) printf("The disc is ready.\n");
  if (Ready && !TocHashOf(h, TocHash)) *TocHash = 0;
  set_command_time_out(TIME_OUT_SECONDS);
  CloseHandle(h);
  return Ready;
}
