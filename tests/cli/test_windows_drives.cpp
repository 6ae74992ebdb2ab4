// SPDX-License-Identifier: GPL-3.0-or-later
// Disc mode on Windows itself: the real kernel services answer. Under Wine
// unmapped letters name no drive, C: is a folder, and a letter that Wine is
// told is a CD drive opens, but the pass-through request fails there (Wine
// only passes SCSI commands through to a real device).
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "Cli.h"

using namespace cli;

namespace {

UINT driveType(char letter) {
  char root[] = {letter, ':', '\\', 0};
  return GetDriveTypeA(root);
}

}  // namespace

TEST(WindowsDrive, LetterOfNoDriveIsNotOptical) {
  char letter = 0;
  for (char l = 'D'; l <= 'Y' && !letter; l++)
    if (driveType(l) == DRIVE_NO_ROOT_DIR) letter = l;
  ASSERT_NE(letter, 0) << "every letter names a drive";
  // E:\ and E:/ name the drive as E and E: do.
  for (std::string arg : {std::string(1, letter), std::string(1, char(letter + 'a' - 'A')) + ":",
                          std::string(1, letter) + ":\\", std::string(1, letter) + ":/"}) {
    Sandbox box;
    box.write("cd.hex", fixture::bytesOf("an old image"));
    Result r = box.run({arg, "out"});
    EXPECT_EQ(r.out, notOpticalRun("out/")) << arg;
    EXPECT_EQ(r.status, 1);
    // The old image stays (the rip never began), the empty level goes.
    EXPECT_EQ(box.tree(), (Tree{{"cd.hex", "an old image"}})) << arg;
  }
}

TEST(WindowsDrive, FixedDriveIsNotOptical) {
  ASSERT_EQ(driveType('C'), static_cast<UINT>(DRIVE_FIXED));
  Sandbox box;
  Result r = box.run({"C", "out"});
  EXPECT_EQ(r.out, notOpticalRun("out/"));
  EXPECT_EQ(box.tree(), Tree{});
}

// The CI's Wine prefix maps the letter in DISCSIFT_WINE_CDROM to a folder
// and declares it a CD drive.
TEST(WindowsDrive, WineCdDriveFailsAtThePassThroughRequest) {
  const char* letter = std::getenv("DISCSIFT_WINE_CDROM");
  if (!letter || !*letter) GTEST_SKIP() << "DISCSIFT_WINE_CDROM names no Wine CD drive letter";
  ASSERT_EQ(driveType(letter[0]), static_cast<UINT>(DRIVE_CDROM)) << letter;
  const std::string failedTry = turSent() + failed() + requestFailed();
  Sandbox box;
  Result r = box.run({std::string(1, letter[0]), "out"});
  EXPECT_EQ(r.out, banner() + dirMade("out/") + ripStart() + optical() + "\n" + failedTry + failedTry + failedTry +
                       notReady() + aborting() + imageNotFound() + deletingImage());
  EXPECT_EQ(r.status, 1);  // the drive is not ready: nothing carved
  EXPECT_EQ(box.tree(), Tree{});  // and the folder it made, still empty, is gone
}

#endif
