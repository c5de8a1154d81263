/*
 * Records the regular files directly in a directory by name and sets two such records side by
 * side. TakeSnapshot keeps a size for each file and the bytes only of small ones; Compare pairs
 * the entries of two snapshots, and Same judges one pair.
 */
#include "DirectorySnapshot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace modhost {

namespace {
// Data files are small; anything larger is compared by size only.
constexpr uint64_t kMaxKeptSize = 1 << 20;
}  // namespace

DirectorySnapshot TakeSnapshot(const std::string& dir) {
    DirectorySnapshot snapshot;
    std::error_code error;
    // With the error code overload a directory that cannot be opened yields no entries, so the
    // snapshot is empty.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (!entry.is_regular_file(error)) continue;
        FileState state;
        // On failure file_size returns the largest value, so such a file is kept without contents.
        state.size = entry.file_size(error);
        if (state.size <= kMaxKeptSize) {
            std::ifstream in(entry.path(), std::ios::binary);
            state.contents.emplace(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
        }
        snapshot[entry.path().filename().string()] = state;
    }
    return snapshot;
}

bool FileComparison::Same() const {
    return before.has_value() == after.has_value() &&
           (!before || (before->size == after->size && before->contents == after->contents));
}

std::vector<FileComparison> Compare(const DirectorySnapshot& before, const DirectorySnapshot& after,
                                    const std::function<bool(const std::string&)>& keep) {
    // The map merges both sides: a file in only one snapshot leaves the other side absent, and the
    // result comes out sorted by name.
    std::map<std::string, FileComparison> all;
    for (const auto& [name, state] : before) {
        if (keep(name)) all[name].before = state;
    }
    for (const auto& [name, state] : after) {
        if (keep(name)) all[name].after = state;
    }
    std::vector<FileComparison> compared;
    for (auto& [name, comparison] : all) {
        comparison.name = name;
        compared.push_back(comparison);
    }
    return compared;
}

}  // namespace modhost
