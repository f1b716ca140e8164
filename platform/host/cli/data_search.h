// Where tarnvale reads its data files when --data names no folder: the
// current folder when it holds the whole set, else the data folder installed
// beside the program.
#pragma once

#include <string>
#include <vector>

namespace pc {
class FileTable;
}

namespace host {

using DataFiles = std::vector<std::string>;

// "a, b and c", for messages and the help.
std::string ListOf(const DataFiles& files);

// The installed data folder: the program's own folder (from /proc/self/exe)
// joined with the relative path fixed at build time, e.g.
// /usr/games/../share/games/tarnvale, normalised.
std::string InstalledDataDirectory();

struct DataSearch {
    std::string directory;  // where to read; "." for the current folder
    std::string error;      // one line naming both places; empty when found
};

// The first of the current folder and `installed` that holds every file of
// `files` (names matched without regard to case, as the program opens them).
DataSearch FindDataDirectory(const DataFiles& files, const std::string& installed);

// After a run that failed: a line naming the last file the program could not
// open and its folder, e.g. "MUSIC.DAT in the data folder /x could not be
// read: it is a folder"; empty when every open succeeded.
std::string UnreadDataFileNote(const pc::FileTable& files);

}  // namespace host
