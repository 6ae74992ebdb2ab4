// SPDX-License-Identifier: GPL-3.0-or-later
// What a carve may leave behind, whatever its image holds: below the output
// path only song folders (and LOST) holding files and the take state file, and nothing
// else in the folder it ran in. The mutation test and the fuzz target both
// hold every run to it.
#pragma once

#include <string>
#include <vector>

namespace songfolders {

// "SONG" and a song number as a folder shows it: "SONG7", "SONG-128".
bool isSongFolderName(const std::string& name);

// What below the output path breaks the rule: every entry of outDir must be
// a song folder or the LOST folder (not a link), holding only regular files (no folder, no
// link), or the take state file, a regular file. One line per fault, each saying what and where; none when all is
// well or the output path was never made.
std::vector<std::string> faultsBelow(const std::string& outDir);

// The entries of dir whose names are not in allowed.
std::vector<std::string> strangers(const std::string& dir, const std::vector<std::string>& allowed);

}  // namespace songfolders
