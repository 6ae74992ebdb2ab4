// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 to the console as UTF-16, anywhere else as it is.
#include "ConsoleSink.h"

#include "Utf.h"

// The bytes one U+FFFD stands for at S, which is no UTF-8: the longest
// start of a sequence there, or one byte.
static size_t BadRun(const unsigned char* S, size_t Len) {
  size_t n = 1;
  while (n < 3 && n < Len && Utf8Incomplete(S, n + 1)) n++;
  return n;
}

size_t Utf8ToConsole(unsigned char* Held, unsigned int* HeldLen, const char* Bytes, size_t Len,
                     uint16_t* Out) {
  const unsigned char* b = (const unsigned char*)Bytes;
  size_t o = 0, i = 0;
  // A held sequence is completed from the new bytes first.
  while (*HeldLen != 0) {
    uint32_t c;
    while (*HeldLen < 4 && i < Len && Utf8Incomplete(Held, *HeldLen)) Held[(*HeldLen)++] = b[i++];
    if (Utf8Incomplete(Held, *HeldLen)) return o;  // still cut: all of it held
    size_t n = Utf8Decode(Held, *HeldLen, &c);
    if (n == 0) {
      Out[o++] = 0xFFFD;
      n = BadRun(Held, *HeldLen);
    } else if (c >= 0x10000) {
      Out[o++] = (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
      Out[o++] = (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      Out[o++] = (uint16_t)c;
    }
    // Bytes of the held run after a bad one are read again as new bytes.
    for (unsigned int k = (unsigned int)n; k < *HeldLen; k++) Held[k - n] = Held[k];
    *HeldLen -= (unsigned int)n;
  }
  while (i < Len) {
    uint32_t c;
    size_t n = Utf8Decode(b + i, Len - i, &c);
    if (n == 0) {
      if (Utf8Incomplete(b + i, Len - i)) {
        for (; i < Len; i++) Held[(*HeldLen)++] = b[i];
        break;
      }
      Out[o++] = 0xFFFD;
      i += BadRun(b + i, Len - i);
      continue;
    }
    i += n;
    if (c >= 0x10000) {
      Out[o++] = (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
      Out[o++] = (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      Out[o++] = (uint16_t)c;
    }
  }
  return o;
}

// Per stream: whether it is a console (-1: not asked yet) and the bytes held.
static struct {
  int Console;
  unsigned char Held[4];
  unsigned int HeldLen;
} Streams[2] = {{-1, {0}, 0}, {-1, {0}, 0}};

void SinkReset(void) {
  for (int s = 0; s < 2; s++) Streams[s].Console = -1, Streams[s].HeldLen = 0;
}

int SinkWrite(const SinkCalls* Calls, int Stream, const char* Bytes, size_t Len) {
  if (Streams[Stream].Console < 0) Streams[Stream].Console = Calls->IsConsole(Stream) != 0;
  if (!Streams[Stream].Console) return Len == 0 || Calls->WriteBytes(Stream, Bytes, Len);
  uint16_t Wide[1024 + 4];
  while (Len > 0) {
    size_t Part = Len > 1024 ? 1024 : Len;
    size_t n = Utf8ToConsole(Streams[Stream].Held, &Streams[Stream].HeldLen, Bytes, Part, Wide);
    if (n > 0 && !Calls->WriteWide(Stream, Wide, n)) return 0;
    Bytes += Part;
    Len -= Part;
  }
  return 1;
}

int SinkFlush(const SinkCalls* Calls, int Stream) {
  if (Streams[Stream].Console != 1 || Streams[Stream].HeldLen == 0) return 1;
  Streams[Stream].HeldLen = 0;
  uint16_t Bad = 0xFFFD;
  return Calls->WriteWide(Stream, &Bad, 1);
}
