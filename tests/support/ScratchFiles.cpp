#include "tests/support/ScratchFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

std::optional<std::string> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadBytes(const fs::path& path) { return FileBytes(path).value_or(""); }

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> FileNames(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

fs::path NewTemporaryName() {
    std::random_device random;
    return fs::temp_directory_path() /
           ("rukel-test-" + std::to_string(random()) + "-" + std::to_string(random()));
}

}  // namespace

ScratchDirectory::ScratchDirectory() : ScratchDirectory(NewTemporaryName()) {}

ScratchDirectory::ScratchDirectory(fs::path path) : m_path(std::move(path)) {
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

WorkingDirectory::WorkingDirectory(const fs::path& folder) : m_home(fs::current_path()) {
    fs::current_path(folder);
}

WorkingDirectory::~WorkingDirectory() { fs::current_path(m_home); }

}  // namespace test_support
