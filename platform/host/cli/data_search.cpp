/*
 * Picks the folder the data files are read from and words the messages for when that fails.
 * FindDataDirectory asks a pc::FileTable about every name, so a folder counts only when the
 * complete set resolves there, and the current folder wins over the installed one.
 * UnreadDataFileNote works after the run, from the failed open that the caller's table remembers.
 */
#include "platform/host/cli/data_search.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/pc/file_table.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// An empty list is held by any folder, so the search then answers ".".
bool HoldsEveryFile(const std::string& directory, const DataFiles& files) {
    const pc::FileTable table(directory);
    for (const std::string& file : files) {
        if (table.Resolve(file).empty()) return false;
    }
    return true;
}

}  // namespace

std::string ListOf(const DataFiles& files) {
    std::string list;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) list += i + 1 == files.size() ? " and " : ", ";
        list += files[i];
    }
    return list;
}

std::string InstalledDataDirectory() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // An empty result makes FindDataDirectory skip the installed folder and name it only in
    // general words.
    if (error) return {};
    return (program.parent_path() / TARNVALE_DATA_FROM_PROGRAM).lexically_normal().string();
}

DataSearch FindDataDirectory(const DataFiles& files, const std::string& installed) {
    if (HoldsEveryFile(".", files)) return {".", {}};
    if (!installed.empty() && HoldsEveryFile(installed, files)) return {installed, {}};
    std::error_code error;
    const std::string current = fs::current_path(error).string();
    return {{},
            "the data files " + ListOf(files) + " are neither in the current folder (" +
                (error ? std::string(".") : current) + ") nor in " +
                (installed.empty() ? std::string("an installed data folder") : installed) +
                "; --data DIR names their folder"};
}

std::string UnreadDataFileNote(const pc::FileTable& files) {
    const auto& failed = files.lastFailedOpen();
    if (!failed) return {};
    std::error_code error;
    fs::path folder = fs::absolute(files.directory(), error);
    if (error) folder = files.directory();
    const std::string why = failed->error == EISDIR   ? "it is a folder"
                            : failed->error == ENOENT ? "it is missing"
                            : failed->error == EINVAL ? "it is not a regular file"
                                                      : std::strerror(failed->error);
    std::string name = folder.lexically_normal().string();
    // A folder "." under /x becomes "/x/." and normalises to "/x/"; the slash is dropped here,
    // while the size test keeps the root "/" whole.
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    return failed->name + " in the data folder " + name + " could not be read: " + why;
}

}  // namespace host
