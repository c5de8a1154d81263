// What a check works with: the module under test, its own random numbers, a
// private directory for files, and instances created the way a host does
// and closed expecting the protocol's answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Random.h"
#include "host/ModuleLibrary.h"

namespace modhost::check {

class CheckContext {
public:
    // `directory` exists, is empty and belongs to this check alone. New
    // instances are opened with `pin_count` pins, or as many as described.
    CheckContext(std::string module_path, uint64_t seed, std::filesystem::path directory,
                 std::optional<int32_t> pin_count = std::nullopt);

    const std::string& ModulePath() const { return m_module_path; }
    Random& Rng() { return m_random; }
    const std::filesystem::path& Directory() const { return m_directory; }
    // A file name inside Directory(), as a module's text pin receives it.
    std::string FileName(const std::string& base) const;

    // The library, loaded on first use, or null with the reason in `failure`.
    sehost::ModuleLibrary* TryLibrary(std::string& failure);
    // The same, but a library that cannot be loaded skips the check (the
    // library checks report why).
    sehost::ModuleLibrary& Library();
    // A new instance. When none can be created the check is skipped if no
    // instance was ever created, and fails if one was before.
    std::unique_ptr<sehost::HostedInstance> NewInstance(const sehost::InstanceOptions& options = {});

    // What the instances reported (HostReport), each as "error: <text>",
    // once each with the number of times it came, in order of arrival.
    struct Report {
        std::string line;
        int64_t times = 0;
    };
    std::vector<Report> Reports() const;

private:
    void Collect(const sehost::ModuleReport& report);

    std::string m_module_path;
    Random m_random;
    std::filesystem::path m_directory;
    std::optional<int32_t> m_pin_count;
    std::unique_ptr<sehost::ModuleLibrary> m_library;
    std::string m_load_failure;
    bool m_created_one = false;
    // Instances on several threads report at once (threads-parallel); the
    // lock is held only to add a line.
    mutable std::mutex m_reports_lock;
    std::vector<Report> m_reports;
};

// Closes `instance`: empty when RequestClose answered 1, as it must;
// otherwise what it answered, as a failure's reason.
std::string CloseFault(sehost::HostedInstance& instance);

// Closes `instance`; any answer but 1 fails the check.
void CloseExpectingOne(sehost::HostedInstance& instance);

}  // namespace modhost::check
