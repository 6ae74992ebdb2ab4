// SPDX-License-Identifier: GPL-3.0-or-later
// The four kernel services of the drive code, on Linux: a drive letter
// names /dev/srN, a handle is the open device's file descriptor, and a
// pass-through request is sent with the SG_IO ioctl. Where the system
// refuses, the layer says on standard error which device it tried and why.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "RunStatus.h"
#include "sgio.h"
#include "winkernel.h"

// The device of the open handle, for messages, and the last reason said
// for a failed request (three tries of one command fail alike).
static char OpenDev[32];
static int SaidErr;

UINT GetDriveTypeA(LPCSTR lpRootPathName) {
  char Dev[32];
  int letter = LetterOfRoot(lpRootPathName);
  if (letter < 0 || !DevicePathOfLetter((char)letter, Dev, sizeof Dev)) {
    char Name[8];
    unsigned char c = (unsigned char)lpRootPathName[0];
    snprintf(Name, sizeof Name, c > ' ' && c < 127 ? "%c" : "\\x%02x", c);
    SayCannot("open drive", Name,
              "no device has that letter (D to Z name /dev/sr0 to /dev/sr22, a digit N names /dev/srN)");
    return DRIVE_NO_ROOT_DIR;
  }
  if (access(Dev, F_OK) != 0) {
    SayReason("open", Dev, errno);
    return DRIVE_NO_ROOT_DIR;
  }
  if (IsOpticalDevice(Dev)) return DRIVE_CDROM;
  SayCannot("use", Dev, "not a CD/DVD drive");
  return DRIVE_UNKNOWN;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  (void)dwShareMode;
  (void)lpSecurityAttributes;
  (void)dwCreationDisposition;
  (void)dwFlagsAndAttributes;
  (void)hTemplateFile;
  char Dev[32];
  int letter = LetterOfVolume(lpFileName);
  if (letter < 0 || !DevicePathOfLetter((char)letter, Dev, sizeof Dev)) {
    errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking, so that a drive without a disc still opens and answers.
  int Mode = (dwDesiredAccess & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
  int fd = open(Dev, Mode | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A refused read-write open is tried again read-only: the reason is
    // said for that last try only.
    if (Mode == O_RDONLY) SayReason("open", Dev, errno);
    return INVALID_HANDLE_VALUE;
  }
  snprintf(OpenDev, sizeof OpenDev, "%s", Dev);
  SaidErr = 0;
  return (HANDLE)(intptr_t)fd;
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                     DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                     LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  (void)lpOverlapped;
  if (dwIoControlCode != IOCTL_SCSI_PASS_THROUGH_DIRECT || lpInBuffer == NULL ||
      lpOutBuffer == NULL || hDevice == INVALID_HANDLE_VALUE) {
    errno = EINVAL;
    return FALSE;
  }
  // The answer goes into the output block.
  if (lpOutBuffer != lpInBuffer)
    memmove(lpOutBuffer, lpInBuffer, nInBufferSize < nOutBufferSize ? nInBufferSize : nOutBufferSize);
  SCSI_PASS_THROUGH_DIRECT* Sptd = (SCSI_PASS_THROUGH_DIRECT*)lpOutBuffer;
  sg_io_hdr_t Io;
  if (!RequestToSgIo(Sptd, nInBufferSize, nOutBufferSize, &Io)) {
    errno = EINVAL;
    return FALSE;
  }
  int Result = ioctl((int)(intptr_t)hDevice, SG_IO, &Io);
  if (Result < 0 && errno != SaidErr) {
    SaidErr = errno;
    SayReason("send a command to", OpenDev, errno);
    errno = SaidErr;
  }
  return SgIoToRequest(Result, &Io, Sptd, lpBytesReturned);
}

BOOL CloseHandle(HANDLE hObject) {
  if (hObject == INVALID_HANDLE_VALUE) return FALSE;
  return close((int)(intptr_t)hObject) == 0;
}
