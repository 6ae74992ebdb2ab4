// SPDX-License-Identifier: GPL-3.0-or-later
// The model table.
#include "Models.h"

#include <stddef.h>

// Every model takes an event list under any of these header texts.
static const char* const EventHeaders[] = {"EVENTLSTVR", "EVENTLSTVS", "EVENTLS0VR", NULL};

// Take headers: "TAKE" and the number (1680 and 880 families); "TK", the
// number, and "VR1" or "VS2" of which only the V and the last character
// are tested (2480 family).
static const char TakeHead[] = "TAKE";
static const char TakeHeadMask[] = "1111";
static const char Take2480[] = "TKxxxxxxVR1";
static const char Take2480Mask[] = "11000000101";
static const char Take2000[] = "TKxxxxxxVS2";
static const char Take2000Mask[] = "11000000101";

// Each row, line by line: code, signature, message, extension, family;
// scan start, song-number byte back; song list start, record size, number
// and name in the record; event-list headers, length offset, file name;
// take header and mask, file prefix, number offset and length, data offset.
const VsModel Models[] = {
    {Vs1680, "VS1680", "Found a Roland 1680 backup file\n", ".VR6", Family1680,
     1076, 23,
     42, 38, 5, 6,
     EventHeaders, 46, "EVENTLST",
     TakeHead, TakeHeadMask, "TAKE", 4, 4, 23500},
    {Vs1880, "VS1880", "Found a Roland 1880 backup file\n", ".VR5", Family1680,
     1076, 23,
     42, 38, 5, 6,
     EventHeaders, 46, "EVENTLST",
     TakeHead, TakeHeadMask, "TAKE", 4, 4, 23500},
    {Vs2480, "VS2480", "Found a Roland 2480 backup file\n", ".VR1", Family2480,
     2678, 25,
     44, 44, 9, 10,
     EventHeaders, 54, "EVENTLST",
     Take2480, Take2480Mask, "TK", 2, 6, 21898},
    {Vs880EX, "VS-8EX", "Found a Roland 880EX backup file\n", ".VR9", Family880,
     1572, 23,
     42, 20, 5, 6,
     EventHeaders, 46, "EVENTLST",
     TakeHead, TakeHeadMask, "TAKE", 4, 4, 27100},
    {Vs890, "VSR880", "Found a Roland 890 backup file\n", ".VR7", Family880,
     1572, 23,
     42, 20, 5, 6,
     EventHeaders, 46, "EVENTLST",
     TakeHead, TakeHeadMask, "TAKE", 4, 4, 27100},
    {Vs2000, "VS2000", "Found a Roland 2000 backup file\n", ".VR1", Family2480,
     2678, 25,
     44, 44, 9, 10,
     EventHeaders, 54, "EVENTLST",
     Take2000, Take2000Mask, "TK", 2, 6, 21898},
    {Vs2400, "VS2400", "Found a Roland 2400 backup file\n", ".VR1", Family2480,
     2678, 25,
     44, 44, 9, 10,
     EventHeaders, 54, "EVENTLST",
     Take2480, Take2480Mask, "TK", 2, 6, 21898},
    {Vs880VX, "VS-880", "Found a Roland 880VX backup file\n", ".VR8", Family880,
     1572, 23,
     42, 20, 5, 6,
     EventHeaders, 46, "EVENTLS0",
     TakeHead, TakeHeadMask, "TAKE", 4, 4, 27100},
};

const unsigned int ModelCount = sizeof Models / sizeof Models[0];

const VsModel* ModelOf(unsigned int VsType) {
  for (unsigned int i = 0; i < ModelCount; i++)
    if (Models[i].VsType == VsType) return &Models[i];
  return NULL;
}

unsigned int FamilyMask(unsigned int Family) {
  unsigned int Mask = 0;
  for (unsigned int i = 0; i < ModelCount; i++)
    if (Models[i].Family == Family) Mask |= 1u << Models[i].VsType;
  return Mask;
}
