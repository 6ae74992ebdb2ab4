// SPDX-License-Identifier: GPL-3.0-or-later
#include "SongFolders.h"

#include <algorithm>
#include <filesystem>

namespace songfolders {

namespace fs = std::filesystem;

// If name is shorter than four bytes, compare sets its whole length against "SONG" and fails, so
// the function returns false.
bool isSongFolderName(const std::string& name) {
  if (name.compare(0, 4, "SONG") != 0) return false;
  // A dash after "SONG" is optional. "SONG-" gives i = 5 = size and is refused below, as "SONG"
  // is. At least one digit must follow, and only digits, so "SONG-1a" is false.
  size_t i = name.size() > 4 && name[4] == '-' ? 5 : 4;
  if (i == name.size()) return false;
  for (; i < name.size(); i++)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::vector<std::string> faultsBelow(const std::string& outDir) {
  std::vector<std::string> faults;
  std::error_code ec;
  // The error_code overload means a status that cannot be read counts as "never made", so an empty
  // list is returned.
  if (!fs::exists(fs::symlink_status(outDir, ec))) return faults;
  if (!fs::is_directory(fs::symlink_status(outDir))) return {"output path is not a folder: " + outDir};
  for (const fs::directory_entry& song : fs::directory_iterator(outDir)) {
    const std::string name = song.path().filename().string();
    // Only a regular file of this name is passed over. A folder or link called .discsift-takes
    // falls through and is reported.
    if (name == ".discsift-takes" && fs::is_regular_file(song.symlink_status())) continue;  // the take state
    // LOST holds the audio of takes whose header was lost.
    if (!fs::is_directory(song.symlink_status()) || (!isSongFolderName(name) && name != "LOST")) {
      faults.push_back("not a song folder below the output path: " + name);
      continue;
    }
    // symlink_status is used here too, so a link to a regular file is still a fault.
    for (const fs::directory_entry& f : fs::directory_iterator(song.path()))
      if (!fs::is_regular_file(f.symlink_status()))
        faults.push_back("not a regular file in a song folder: " + name + "/" + f.path().filename().string());
  }
  return faults;
}

std::vector<std::string> strangers(const std::string& dir, const std::vector<std::string>& allowed) {
  std::vector<std::string> names;
  // The names come back in directory order, which is not sorted.
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) names.push_back(name);
  }
  return names;
}

}  // namespace songfolders
