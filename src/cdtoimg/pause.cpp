// SPDX-License-Identifier: GPL-3.0-or-later
// A short wait, for a drive that reports it is becoming ready. Kept apart
// from the drive code, which sees the kernel only through its four services.
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

void pause_ms(unsigned int ms) {
#ifdef _WIN32
  Sleep(ms);
#else
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
#endif
}
