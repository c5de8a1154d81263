// The files directly in a directory, with their contents, taken before and
// after a module runs there, so that modhost can show what the module wrote
// (its data file) without knowing the module.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modhost {

struct FileState {
    uint64_t size = 0;
    int64_t modified = 0;          // the file system's write time, as a number
    std::optional<std::string> contents;  // absent for files too large to keep
};

using DirectorySnapshot = std::map<std::string, FileState>;  // by file name

DirectorySnapshot TakeSnapshot(const std::string& dir);

struct FileDifference {
    std::string name;
    std::optional<FileState> before;  // absent: the file was created
    std::optional<FileState> after;   // absent: the file was removed
};

// Files created, removed, rewritten or changed between the two snapshots.
std::vector<FileDifference> Differences(const DirectorySnapshot& before,
                                        const DirectorySnapshot& after);

}  // namespace modhost
