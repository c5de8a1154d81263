/*
 * Gives a check the module's library and instances on demand and gathers what the instances
 * report. Library and NewInstance both go through TryLibrary, which puts off loading until a check
 * first needs it, and they end the check when they cannot deliver. Reports pass through Collect
 * into one list under a lock, which RunCheckHere prints when the check is over.
 */
#include "CheckContext.h"

#include "CheckCase.h"
#include "ChildProcess.h"
#include "ModuleWatch.h"

namespace modhost::check {

CheckContext::CheckContext(std::string module_path, uint64_t seed,
                           std::filesystem::path directory, std::optional<int32_t> pin_count)
    : m_module_path(std::move(module_path)),
      m_random(seed),
      m_directory(std::move(directory)),
      m_pin_count(pin_count) {}

std::string CheckContext::FileName(const std::string& base) const {
    return (m_directory / base).string();
}

// The first outcome is kept: later calls get the same pointer, which the context still owns, or
// the stored reason without another load.
sehost::ModuleLibrary* CheckContext::TryLibrary(std::string& failure) {
    if (m_library == nullptr && m_load_failure.empty()) {
        sehost::HostFailure why;
        m_library = sehost::ModuleLibrary::Load(m_module_path, &why);
        if (m_library == nullptr) {
            m_load_failure = why.message;
        } else {
            const void* entry = reinterpret_cast<const void*>(m_library->Entry());
            // A failed kit check's message boxes become text that the report
            // quotes, and the module's own calls become visible to the watch.
            ReportMessageBoxesOnStderr(entry);
            WatchLibrary(entry);
        }
    }
    failure = m_load_failure;
    return m_library.get();
}

sehost::ModuleLibrary& CheckContext::Library() {
    std::string failure;
    sehost::ModuleLibrary* library = TryLibrary(failure);
    // Skip must leave by exception, as the next line dereferences the pointer.
    if (library == nullptr) Skip("needs the library: " + failure);
    return *library;
}

std::unique_ptr<sehost::HostedInstance> CheckContext::NewInstance(
    const sehost::InstanceOptions& options) {
    sehost::HostFailure failure;
    sehost::InstanceOptions collecting = options;
    // The callback keeps this, so the context must outlive the instance. The caller's own handler
    // still gets each report, after it is counted and outside the lock.
    collecting.on_report = [this, outer = options.on_report](const sehost::ModuleReport& report) {
        Collect(report);
        if (outer) outer(report);
    };
    auto instance = Library().CreateInstance(&failure, collecting);
    if (instance == nullptr) {
        if (m_created_one) Fail("creating one more instance failed: " + failure.message);
        Skip("needs an instance: " + failure.message);
    }
    m_created_one = true;
    if (m_pin_count) instance->SetPinCount(*m_pin_count);
    return instance;
}

// Two reports that both read "error: x" leave one entry with times 2, at the place of the first.
void CheckContext::Collect(const sehost::ModuleReport& report) {
    std::string line = sehost::SeverityName(report.severity) + ": " + report.text;
    std::lock_guard lock(m_reports_lock);
    for (Report& known : m_reports) {
        if (known.line == line) {
            ++known.times;
            return;
        }
    }
    m_reports.push_back(Report{std::move(line), 1});
}

std::vector<CheckContext::Report> CheckContext::Reports() const {
    std::lock_guard lock(m_reports_lock);
    // A copy, so the caller reads it without the lock.
    return m_reports;
}

// An answer of 0 gives "RequestClose answered 0 instead of 1".
std::string CloseFault(sehost::HostedInstance& instance) {
    const int32_t answer = instance.Close();
    if (answer == 1) return {};
    return "RequestClose answered " + std::to_string(answer) + " instead of 1";
}

void CloseExpectingOne(sehost::HostedInstance& instance) {
    if (const std::string fault = CloseFault(instance); !fault.empty()) Fail(fault);
}

}  // namespace modhost::check
