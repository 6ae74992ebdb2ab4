// SPDX-License-Identifier: GPL-3.0-or-later
// Linked with --wrap=malloc into the test build of the program: the
// allocation of the 65536-byte transfer buffer fails when the simulated
// drive says so. Elsewhere than on Windows, with the wrap of OwnOpen too:
// the image the drive names with image-to-null is written to the null
// device, so that a run rips a whole large disc without filling the disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "SimDrive.h"

extern "C" void* __real_malloc(size_t size);

extern "C" void* __wrap_malloc(size_t size) {
  if (size >= 65536 && simdrive::noBuffer()) return nullptr;
  return __real_malloc(size);
}

#ifndef _WIN32
// OwnOpen(const char*, size_t, const char*) by its linker name.
#if SIZE_MAX > 0xFFFFFFFFu
#define OWN_OPEN _Z7OwnOpenPKcmS0_
#else
#define OWN_OPEN _Z7OwnOpenPKcjS0_
#endif
#define WRAPPED(a, b) a##b
#define WRAP(prefix, name) WRAPPED(prefix, name)

extern "C" FILE* WRAP(__real_, OWN_OPEN)(const char* path, size_t rootLen, const char* mode);

extern "C" FILE* WRAP(__wrap_, OWN_OPEN)(const char* path, size_t rootLen, const char* mode) {
  if (mode[0] == 'w' && simdrive::imageToNull() == path) return fopen("/dev/null", "wb");
  return WRAP(__real_, OWN_OPEN)(path, rootLen, mode);
}
#endif
