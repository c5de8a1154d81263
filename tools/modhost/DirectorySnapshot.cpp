/*
 * Records the regular files directly in a directory, then compares two such records by name.
 * Subdirectories are not entered, and a directory that cannot be opened gives an empty snapshot.
 */
#include "DirectorySnapshot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace modhost {

namespace {
// Data files are small; anything larger is compared by size and time only.
constexpr uint64_t kMaxKeptSize = 1 << 20;
}  // namespace

DirectorySnapshot TakeSnapshot(const std::string& dir) {
    DirectorySnapshot snapshot;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (!entry.is_regular_file(error)) continue;
        FileState state;
        state.size = entry.file_size(error);
        state.modified = entry.last_write_time(error).time_since_epoch().count();
        // Above 1 MiB contents stays absent, so in Differences two such files compare equal there,
        // and size and time decide.
        if (state.size <= kMaxKeptSize) {
            std::ifstream in(entry.path(), std::ios::binary);
            state.contents.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        snapshot[entry.path().filename().string()] = state;
    }
    return snapshot;
}

std::vector<FileDifference> Differences(const DirectorySnapshot& before,
                                        const DirectorySnapshot& after) {
    // Files of the later snapshot come first in name order, then the removed ones: from {a, b} to
    // {b changed, c} the result is b, c, a. A file rewritten with the same bytes is still listed
    // if its write time moved.
    std::vector<FileDifference> differences;
    for (const auto& [name, state] : after) {
        const auto old = before.find(name);
        if (old == before.end()) {
            differences.push_back({name, std::nullopt, state});
        } else if (old->second.size != state.size || old->second.modified != state.modified ||
                   old->second.contents != state.contents) {
            differences.push_back({name, old->second, state});
        }
    }
    for (const auto& [name, state] : before) {
        if (after.find(name) == after.end()) differences.push_back({name, state, std::nullopt});
    }
    return differences;
}

}  // namespace modhost
