// SPDX-License-Identifier: GPL-3.0-or-later
// The product's model table against the fixture's own, written apart from
// it: every fact both hold must agree, row by row. And every row must fit
// the extractors' fixed buffers, so that a new model is one row and no more.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "Fixture.h"
#include "include.h"

namespace {

unsigned familyOf(char fixtureFamily) {
  switch (fixtureFamily) {
    case '6': return Family1680;
    case '8': return Family880;
    case '2': return Family2480;
  }
  return 0;
}

// A take number of the model's length.
std::string numberFor(const fixture::Model& m) { return std::string("314159").substr(0, m.takeNumLen); }

bool headerFormMatches(const VsModel& row, const fixture::Bytes& header) {
  const unsigned len = static_cast<unsigned>(std::strlen(row.TakeHeader));
  return EvalStringMatch(header.data(), 48, len, row.TakeHeader, len, row.TakeHeaderMask) == 1;
}

}  // namespace

TEST(ModelTable, AgreesWithTheFixtureRowByRow) {
  std::set<int> productCodes, fixtureCodes(fixture::allModels().begin(), fixture::allModels().end());
  for (unsigned i = 0; i < ModelCount; i++) productCodes.insert(Models[i].VsType);
  EXPECT_EQ(productCodes, fixtureCodes);
  EXPECT_EQ(ModelCount, fixtureCodes.size()) << "one row per code";

  std::map<unsigned, unsigned> masks;  // the family masks the fixture's rows make
  for (int code : fixture::allModels()) masks[familyOf(fixture::model(code).family)] |= 1u << code;

  for (int code : fixture::allModels()) {
    const fixture::Model& f = fixture::model(code);
    const VsModel* row = ModelOf(static_cast<unsigned>(code));
    ASSERT_NE(row, nullptr) << "code " << code;
    const VsModel& p = *row;
    SCOPED_TRACE(testing::Message() << "code " << code << " " << f.signature);
    EXPECT_EQ(p.Signature, f.signature);
    EXPECT_EQ(p.Message, f.message);
    EXPECT_EQ(p.Extension, f.ext);
    EXPECT_EQ(p.Family, familyOf(f.family));
    EXPECT_EQ(FamilyMask(p.Family), masks[familyOf(f.family)]);
    EXPECT_EQ(p.ScanStart, f.scanStart);
    EXPECT_EQ(p.SongByteBack, f.songBack);
    EXPECT_EQ(p.ListStart, f.listStart);
    EXPECT_EQ(p.RecordSize, f.recordSize);
    EXPECT_EQ(p.RecordNumAt, f.numberAt);
    EXPECT_EQ(p.RecordNameAt, f.nameAt);
    EXPECT_EQ(p.EventListLengthAt, f.lengthAt);
    EXPECT_EQ(p.EventListName, f.eventListName);
    EXPECT_EQ(p.TakePrefix, f.takePrefix);
    EXPECT_EQ(p.TakeNumLen, f.takeNumLen);
    EXPECT_EQ(p.TakeDataOffset, f.dataOffset);

    // The fixture's take header: the product's form takes it, finds its
    // number at its place, and takes the header of another model only
    // where the fixture writes both alike.
    const fixture::Bytes header = fixture::Image(code).takeHeader(numberFor(f));
    EXPECT_TRUE(headerFormMatches(p, header));
    EXPECT_EQ(std::string(header.begin() + p.TakeNumAt, header.begin() + p.TakeNumAt + p.TakeNumLen), numberFor(f));
    for (int other : fixture::allModels()) {
      const fixture::Model& o = fixture::model(other);
      const fixture::Bytes otherHeader = fixture::Image(other).takeHeader(numberFor(o));
      const bool alike = o.takeNumLen == f.takeNumLen && otherHeader == header;
      EXPECT_EQ(headerFormMatches(p, otherHeader), alike) << "header of code " << other;
    }
  }
  // The family masks as the extractors have always tested them.
  EXPECT_EQ(Vs1680Family, 0x06u);
  EXPECT_EQ(Vs880Family, 0xB0u);
  EXPECT_EQ(Vs2480Family, 0x148u);
}

// What a row must be for the extractors to use it as they do.
TEST(ModelTable, EveryRowFitsTheExtractors) {
  std::set<std::string> signatures;
  std::set<unsigned> codes;
  for (unsigned i = 0; i < ModelCount; i++) {
    const VsModel& p = Models[i];
    SCOPED_TRACE(testing::Message() << "row " << i << " " << p.Signature);
    EXPECT_TRUE(p.VsType >= 1 && p.VsType < 32) << "a bit of a family mask";
    EXPECT_TRUE(codes.insert(p.VsType).second) << "codes are unique";
    // Six characters, none a line feed (the signature read stops after
    // one), and no two alike, so that the order of comparing does not matter.
    EXPECT_EQ(std::strlen(p.Signature), 6u);
    EXPECT_EQ(std::strchr(p.Signature, '\n'), nullptr);
    EXPECT_TRUE(signatures.insert(p.Signature).second) << "signatures are unique";
    EXPECT_NE(p.Family, 0u);
    EXPECT_LT(p.ScanStart, ScanStep);
    EXPECT_LE(p.SongByteBack, p.ScanStart);
    EXPECT_LE(p.RecordSize, SongRecordCap);
    EXPECT_LT(p.RecordNumAt, p.RecordSize);
    EXPECT_LE(p.RecordNameAt + 12, p.RecordSize);
    ASSERT_NE(p.EventListHeaders[0], nullptr);
    for (const char* const* t = p.EventListHeaders; *t != nullptr; t++) EXPECT_EQ(std::strlen(*t), 10u) << *t;
    EXPECT_GE(p.EventListLengthAt, 10u);
    EXPECT_LE(p.EventListLengthAt - 10 + 4, EventListHeadRead);
    EXPECT_EQ(std::strlen(p.TakeHeader), std::strlen(p.TakeHeaderMask));
    EXPECT_LE(std::strlen(p.TakeHeader), 48u);
    EXPECT_LE(p.TakeNumLen, TakeNumCap);
    EXPECT_LE(p.TakeNumAt + p.TakeNumLen, 48u);
    EXPECT_GE(p.TakeDataOffset, 48u);
  }
}
