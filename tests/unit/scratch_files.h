// Real files for the data file tests: a directory of one test's own, the
// bytes of a file, another program's exclusive hold on one, and the working
// directories a host may run in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ExclusiveHold.h"
#include "tests/support/ScratchFiles.h"

namespace unit {

using test_support::ReadBytes;
using test_support::ScratchDirectory;
using test_support::WorkingDirectory;
using test_support::WriteBytes;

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

// Another program's hold on a file.
using test_support::ExclusiveHold;

}  // namespace unit
