// Files that tests make and look at: the bytes of a file, the names in a
// directory, a directory of one test's own, and a working directory for a
// while.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The bytes of the file at `path`; nullopt when it cannot be opened.
std::optional<std::string> FileBytes(const std::filesystem::path& path);

// The same, with a file that cannot be opened read as no bytes.
std::string ReadBytes(const std::filesystem::path& path);

// Makes the file at `path` hold exactly `bytes`.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// The names of the entries in `directory`, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& directory);

// A fresh, empty directory for one test's files, removed with all it holds
// afterwards: at `path` (whatever was there is removed first), or by default
// a new one in the system's temporary directory.
class ScratchDirectory {
public:
    ScratchDirectory();
    explicit ScratchDirectory(std::filesystem::path path);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::vector<std::string> Names() const { return FileNames(m_path); }

private:
    std::filesystem::path m_path;
};

// While it lives, the working directory is `folder`; the old one after.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path m_home;
};

}  // namespace test_support
