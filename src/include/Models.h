// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder models: one row per model holds every fact of the model that
// the recogniser and the extractors use. A new model is one new row.
#ifndef DISCSIFT_MODELS_H
#define DISCSIFT_MODELS_H

// Recorder model codes (VsType). 0 means not recognised.
enum {
  VsUnknown = 0,
  Vs1680 = 1,
  Vs1880 = 2,
  Vs2480 = 3,
  Vs880EX = 4,
  Vs890 = 5,
  Vs2400 = 6,
  Vs880VX = 7,
  Vs2000 = 8
};

// The model families (ModelFamily), as a row names them.
enum { Family1680 = 1, Family880 = 2, Family2480 = 3 };

// Scan grid of the event-list and take scanners: every model's headers sit
// at its scan start's offset inside a 4096-byte block.
#define ScanStep 4096u

// Bytes of a song record the song list reads at most.
#define SongRecordCap 45u
// Bytes after an event-list header text that the event-list scan reads.
#define EventListHeadRead 50u
// Characters of a take number at most.
#define TakeNumCap 6u

struct VsModel {
  unsigned char VsType;   // the code, 1 to 8
  const char* Signature;  // six characters at the image's first non-zero byte; a take ends at the next copy
  const char* Message;    // printed when the signature is recognised
  const char* Extension;  // ends every file name written for the model: ".VR6" ...
  unsigned int Family;    // Family1680, Family880 or Family2480
  // Scanners: the first scan position, and how far before a found header its
  // song-number byte lies.
  unsigned int ScanStart;
  unsigned int SongByteBack;
  // Song list: records of RecordSize bytes one after another from ListStart,
  // the song number at RecordNumAt, the 12 name bytes from RecordNameAt.
  unsigned int ListStart, RecordSize, RecordNumAt, RecordNameAt;
  // Event lists: the header texts (a list ended by NULL), where the 4-byte
  // length lies after the header's first byte, the file name before the
  // extension.
  const char* const* EventListHeaders;
  unsigned int EventListLengthAt;
  const char* EventListName;
  // Takes: the header's first bytes as EvalStringMatch tests them (pattern
  // and mask of the same length), the file name's prefix, the take number's
  // place and length in the header, where the data starts after the header.
  const char* TakeHeader;
  const char* TakeHeaderMask;
  const char* TakePrefix;
  unsigned int TakeNumAt, TakeNumLen;
  unsigned int TakeDataOffset;
};

// The rows, in the order the signatures are compared in.
extern const VsModel Models[];
extern const unsigned int ModelCount;

// The row of a code, or NULL.
const VsModel* ModelOf(unsigned int VsType);

// A family's mask: bit VsType is set for each code whose row names the family.
unsigned int FamilyMask(unsigned int Family);
#define Vs1680Family FamilyMask(Family1680)
#define Vs880Family FamilyMask(Family880)
#define Vs2480Family FamilyMask(Family2480)

#define InFamily(VsType, Mask) (((1u << (VsType)) & (Mask)) != 0)

#endif
