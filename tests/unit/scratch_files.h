// Real files for the data file tests: a directory of one test's own, the
// bytes of a file, and another program's exclusive hold on one.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/ExclusiveHold.h"

namespace unit {

// A fresh directory for one test's files, removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("rukel-data-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

    // The names of the files in the directory, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// While it lives, the working directory is `folder`; the old one after.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder)
        : home_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory() { std::filesystem::current_path(home_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path home_;
};

// Folders a host's working directory may be: a short one, and, where a path
// may be that long (POSIX), one longer than the 300 bytes of the queue's
// File Name.
struct FolderDepth {
    const char* name;
    int levels;  // folders of 100 characters beneath the test's directory
};
inline std::vector<FolderDepth> FolderDepths() {
#ifdef _WIN32
    return {{"a short working directory", 0}};
#else
    return {{"a short working directory", 0},
            {"a working directory of more than 300 characters", 3}};
#endif
}

// `base` with `levels` folders of 100 characters beneath it, made.
inline std::filesystem::path MadeFolder(std::filesystem::path base, int levels) {
    for (int level = 0; level < levels; ++level) base /= std::string(100, 'd');
    std::filesystem::create_directories(base);
    return base;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Another program's hold on a file.
using test_support::ExclusiveHold;

}  // namespace unit
