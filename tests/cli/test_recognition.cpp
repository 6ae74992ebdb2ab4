// SPDX-License-Identifier: GPL-3.0-or-later
// Recognising the recorder from the signature at the first non-zero byte.
#include <gtest/gtest.h>

#include "Cli.h"

using namespace cli;
using fixture::Bytes;
using fixture::Image;

namespace {

// The whole console output of a run over an image with one song and
// nothing else, written to the working folder.
std::string oneSongRun(const Image& img, const std::string& name) {
  // The model's code picks the song line, the event scan and the take scan, so this expected
  // output fits any model's image.
  int code = img.m().code;
  // Pieces appear in run order: banner, then the head with the given name and the image's byte
  // count, the model's message, one song line, both scans and the tail.
  return banner() + head(name, img.size()) + img.m().message + songLines("", code, 1, "ONLY") +
         eventScanAll(code, img.size()) + takeScanAll(code, img.size()) + tail();
}

}  // namespace

// Runs once for each model code that fixture::allModels() lists.
class EveryModel : public ::testing::TestWithParam<int> {};

TEST_P(EveryModel, SignatureNamesTheModelAndItsFiles) {
  Image img(GetParam());
  // Pads the image to 12288 bytes (three 4096-byte blocks).
  img.song(1, "ONLY").padTo(3 * 4096);
  Sandbox box;
  box.write("b.iso", img);
  Result r = box.run({"b.iso"});
  EXPECT_EQ(r.out, oneSongRun(img, "b.iso"));
  EXPECT_EQ(r.status, 0);
  // The tree, apart from the image, must hold song 1's folders and nothing more.
  EXPECT_EQ(box.tree("", {"b.iso"}), songFolders(img, {{1, "ONLY"}}));
}

INSTANTIATE_TEST_SUITE_P(Models, EveryModel, ::testing::ValuesIn(fixture::allModels()));

TEST(Recognition, ZeroBytesBeforeTheSignatureAreSkipped) {
  // Repeated for model codes 6 and 8.
  for (int code : {6, 8}) {
    Image img(code, 40000);
    Sandbox box;
    box.write("z.iso", img);
    Result r = box.run({"z.iso"});
    // The song list lies at its fixed place, here all zero: no songs.
    EXPECT_EQ(r.out, banner() + head("z.iso", 40006) + img.m().message + eventScanAll(code, 40006) +
                         takeScanAll(code, 40006) + tail());
  }
}

// A labelled byte image that must not be recognised.
struct NotABackup {
  const char* what;
  Bytes image;
};

// Lets GoogleTest name a failing case by its label rather than dumping its bytes.
void PrintTo(const NotABackup& c, std::ostream* os) { *os << c.what; }

class NotRecognised : public ::testing::TestWithParam<NotABackup> {};

TEST_P(NotRecognised, SaysSoAndWritesNothing) {
  const NotABackup& c = GetParam();
  Sandbox box;
  box.write("x.hex", c.image);
  Result r = box.run({"x.hex", "out"});
  // The output folder is still reported as made before the image is rejected.
  EXPECT_EQ(r.out, banner() + dirMade("out/") + head("x.hex", c.image.size()) + notABackup() + tail());
  // The output folder made for it is removed again, empty.
  EXPECT_EQ(box.tree(), (Tree{{"x.hex", str(c.image)}}));
}

// Each label is turned into the test's name through testName.
INSTANTIATE_TEST_SUITE_P(
    Table, NotRecognised,
    ::testing::Values(NotABackup{"one non-zero byte", {0x41}},
                      NotABackup{"lower case", fixture::bytesOf(std::string(100, '\0') + "vs1680xxxx")},
                      NotABackup{"cut short by the end", fixture::bytesOf(std::string(10, '\0') + "VS168")},
                      NotABackup{"line feed inside", fixture::bytesOf("VS\n680" + std::string(50, 'x'))},
                      NotABackup{"zero byte inside", fixture::bytesOf(std::string("VS16\0"
                                                                                  "80",
                                                                                  7))},
                      NotABackup{"another signature shape", fixture::bytesOf("VS-1680 and more")}),
    [](const ::testing::TestParamInfo<NotABackup>& i) { return testName(i.param.what); });

TEST(Recognition, SignatureFollowedByMoreTextIsRecognised) {
  Image img(1);
  // Text put at offset 6 leaves the output the same as for an image without it.
  img.put(6, "GARBAGE AFTER THE SIGNATURE").song(1, "ONLY").padTo(8192);
  Sandbox box;
  box.write("b.iso", img);
  EXPECT_EQ(box.run({"b.iso"}).out, oneSongRun(img, "b.iso"));
}

TEST(Recognition, EmptyAndAllZeroImagesHoldNoData) {
  // Sizes 0 and 5000: both end with noData and status 1, with no scans and no tail.
  for (size_t size : {size_t{0}, size_t{5000}}) {
    Sandbox box;
    box.write("e.iso", Bytes(size, 0));
    Result r = box.run({"e.iso"});
    EXPECT_EQ(r.out, banner() + head("e.iso", size) + noData());
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Recognition, MissingImage) {
  Sandbox box;
  // A missing image prints no head, only the banner and the not-found line.
  EXPECT_EQ(box.run({"nothing-here.iso"}).out, banner() + imageNotFound());
}

TEST(Recognition, FolderNamedAsTheImageIsNoImage) {
  Sandbox box;
  box.mkdir("backup.iso");
  // The output folder is made before the image is found to be a folder.
  EXPECT_EQ(box.run({"backup.iso", "out"}).out, banner() + dirMade("out/") + imageNotFound());
}

TEST(Recognition, ImageNamedWithFoldersIsPrintedAsGiven) {
  Image img(3);
  img.song(1, "ONLY").padTo(4096);
  Sandbox box;
  box.mkdir("discs/one");
  box.write("discs/one/b.iso", img);
  // The name is printed exactly as passed, with its folders.
  EXPECT_EQ(box.run({"discs/one/b.iso"}).out, oneSongRun(img, "discs/one/b.iso"));
}
