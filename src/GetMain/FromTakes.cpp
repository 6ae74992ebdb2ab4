// SPDX-License-Identifier: GPL-3.0-or-later
// Recognising a backup whose first sector, and with it the model
// signature, is lost: from the take headers on one family's scan grid and
// the end signatures their audio runs to.
#include <stdio.h>
#include <string.h>

#include "ImageRead.h"
#include "RescueMap.h"
#include "include.h"

#define FirstSector 2048u

// A data disc (ISO 9660 or UDF) names its volume descriptors at byte 1 of
// the sectors from 16 on. Such a disc may hold several backups as files,
// and must never be carved as one.
static int HoldsVolumeDescriptor(FILE* fin) {
  static const char* const Ids[] = {"CD001", "BEA01", "NSR0"};
  for (ImagePos Sector = 16; Sector < 32; Sector++) {
    unsigned char Id[5];
    if (ReadAt(fin, Sector * FirstSector + 1, Id, 5) < 5) return 0;
    for (const char* Want : Ids)
      if (memcmp(Id, Want, strlen(Want)) == 0) return 1;
  }
  return 0;
}

int MayRecogniseFromTakes(FILE* fin, ImagePos FirstNonZero) {
  const int SectorLost = MapLoaded() ? LostBytes(0, FirstSector) != 0 : FirstNonZero >= FirstSector;
  return SectorLost && !HoldsVolumeDescriptor(fin);
}

// The row of the first model signature at or after From, or NULL when the
// image holds none there.
static const VsModel* FirstSignatureFrom(FILE* fin, ImagePos From) {
  static unsigned char Block[1 << 16];
  const unsigned int Keep = 5;  // a signature may begin in the block before
  for (ImagePos Pos = From;; Pos += sizeof Block - Keep) {
    const unsigned int n = ReadAt(fin, Pos, Block, sizeof Block);
    const VsModel* First = NULL;
    long FirstAt = -1;
    for (unsigned int i = 0; i < ModelCount; i++) {
      const long At = FindBytes(Block, n, (const unsigned char*)Models[i].Signature, 6);
      if (At >= 0 && (FirstAt < 0 || At < FirstAt)) First = &Models[i], FirstAt = At;
    }
    if (First != NULL || n < sizeof Block) return First;
  }
}

// The model of one family whose take headers run to its own signature, none
// to another model's; VsUnknown when there is no such header, or a header
// runs to another model's signature.
static unsigned char FromFamily(FILE* fin, unsigned int Family) {
  const VsModel* Row = NULL;
  for (unsigned int i = 0; i < ModelCount && Row == NULL; i++)
    if (Models[i].Family == Family) Row = &Models[i];
  if (Row == NULL) return VsUnknown;
  unsigned char Found = VsUnknown;
  for (ImagePos G = Row->ScanStart; G + 48 <= FileSize; G += ScanStep) {
    unsigned char Head[48];
    if (ReadAt(fin, G, Head, 48) < 48) break;
    const VsModel* Header = NULL;
    for (unsigned int i = 0; i < ModelCount && Header == NULL; i++)
      if (Models[i].Family == Family && IsTakeHeader(Head, &Models[i])) Header = &Models[i];
    if (Header == NULL) continue;
    const VsModel* End = FirstSignatureFrom(fin, G + Header->TakeDataOffset);
    if (End == NULL) continue;  // a take continued on the next disc says nothing
    if (End->Family != Family || !IsTakeHeader(Head, End)) return VsUnknown;
    if (Found != VsUnknown && Found != End->VsType) return VsUnknown;
    Found = End->VsType;
  }
  return Found;
}

unsigned char RecogniseFromTakes(FILE* fin) {
  static const unsigned int Families[] = {Family1680, Family880, Family2480};
  for (unsigned int Family : Families) {
    const unsigned char Found = FromFamily(fin, Family);
    if (Found != VsUnknown) return Found;
  }
  return VsUnknown;
}
