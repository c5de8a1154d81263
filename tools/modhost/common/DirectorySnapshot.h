// The files directly in a directory, with their contents, taken before and
// after a module runs there, so that modhost can show what the module keeps
// there (its data file) without knowing the module.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modhost {

struct FileState {
    uint64_t size = 0;
    std::optional<std::string> contents;  // absent for files too large to keep
};

using DirectorySnapshot = std::map<std::string, FileState>;  // by file name

DirectorySnapshot TakeSnapshot(const std::string& dir);

struct FileComparison {
    std::string name;
    std::optional<FileState> before;  // absent: there was no such file
    std::optional<FileState> after;   // absent: the file is gone
    bool Same() const;
};

// Every file of either snapshot for which `keep` answers true, by name.
// Write times are not compared: some file systems keep them to the second,
// so a file rewritten with the same contents may not show as rewritten.
std::vector<FileComparison> Compare(const DirectorySnapshot& before, const DirectorySnapshot& after,
                                    const std::function<bool(const std::string&)>& keep);

}  // namespace modhost
