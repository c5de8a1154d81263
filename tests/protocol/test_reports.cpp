// The queue's reports to a host that takes them: every File Name that gives
// no file is told in words, at the load or at the save, with the name and
// the system's reason, and the files stay as they were. A host that never
// asked for reports, as the Windows host never does, gets none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ModuleUnderTest.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace protocol_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOldText = "1, 10.000000, 20.000000\r\n";

std::optional<std::string> FileText(const fs::path& name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Every path beneath the working directory with its text (folders: empty),
// sorted: what the files are, to compare before and after.
std::vector<std::pair<std::string, std::string>> Tree() {
    std::vector<std::pair<std::string, std::string>> tree;
    for (const auto& entry : fs::recursive_directory_iterator(fs::current_path())) {
        const std::string name = fs::relative(entry.path()).generic_string();
        tree.emplace_back(name, entry.is_regular_file() ? FileText(entry.path()).value_or("?") : "");
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

std::string Joined(const std::vector<sehost::ModuleReport>& reports) {
    std::string all;
    for (const sehost::ModuleReport& report : reports)
        all += "\n  " + sehost::SeverityName(report.severity) + ": " + report.text;
    return all.empty() ? " none" : all;
}

// The first report that begins with `words`, or null.
const sehost::ModuleReport* Find(const std::vector<sehost::ModuleReport>& reports, const char* words) {
    for (const sehost::ModuleReport& report : reports)
        if (report.text.rfind(words, 0) == 0) return &report;
    return nullptr;
}

enum class Setup { Nothing, Folder, ReadOnlyFolder };

struct BadNameCase {
    const char* name;
    std::string file_name;
    Setup setup;
    bool posix_only;
    // The reports that must come, by their first words; null: none.
    const char* warning;      // at the File Name change
    const char* load_error;   // the load
    const char* save_error;   // the close's save
    const char* in_every_report;  // eg: part of the name
    const char* posix_reason;     // the system's reason in each error, on POSIX
};

void PrintTo(const BadNameCase& c, std::ostream* out) { *out << c.name; }

const BadNameCase kBadNames[] = {
    {"MissingFolder", "no-such-folder/queue.txt", Setup::Nothing, false, nullptr, "could not read ",
     "could not save the queue to ", "no-such-folder", "No such file or directory"},
    // The folder is there, so the load finds only a missing file; the save fails.
    {"UnderProc", "/proc/rukel-queue.txt", Setup::Nothing, true, nullptr, nullptr,
     "could not save the queue to ", "/proc/rukel-queue.txt", "No such file or directory"},
    {"Empty", "", Setup::Nothing, false, "the File Name is empty", nullptr, nullptr, "", nullptr},
    {"AFolder", "folder", Setup::Folder, false, nullptr, "could not read ", "could not save the queue to ",
     "folder", "Is a directory"},
    {"ReadOnlyFolder", "locked/queue.txt", Setup::ReadOnlyFolder, true, nullptr, nullptr,
     "could not save the queue to ", "locked", "Permission denied"},
    // Cut to its first 299 bytes, a name longer than the system takes.
    {"FiveThousandBytes", std::string(5000, 'n'), Setup::Nothing, false, "the File Name is kept to its first 299 bytes",
     "could not read ", "could not save the queue to ", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
     "File name too long"},
};

class BadName : public ::testing::TestWithParam<BadNameCase> {
protected:
    void SetUp() override {
        ASSERT_NE(ModuleUnderTest(), nullptr);
        m_home = fs::current_path();
        m_scratch = m_home / "report-tests" / GetParam().name;
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch);
        fs::current_path(m_scratch);
    }
    void TearDown() override {
        fs::current_path(m_home);
        std::error_code ignored;
        fs::permissions(m_scratch / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(m_scratch, ignored);
    }

private:
    fs::path m_home;
    fs::path m_scratch;
};

// Given, stepped and closed, the queue reports each failure once, in words
// that name the file and give the system's reason; no file appears, none
// changes and no temporary is left.
TEST_P(BadName, IsReportedAndLeavesTheFilesAsTheyWere) {
    const BadNameCase& c = GetParam();
#ifdef _WIN32
    if (c.posix_only) GTEST_SKIP() << "a POSIX path or POSIX rights";
#else
    if (c.setup == Setup::ReadOnlyFolder && geteuid() == 0)
        GTEST_SKIP() << "run as root, for whom a read-only folder is writable";
#endif
    if (c.setup == Setup::Folder) fs::create_directory("folder");
    if (c.setup == Setup::ReadOnlyFolder) {
        fs::create_directory("locked");
        std::ofstream("locked/queue.txt", std::ios::binary) << kOldText;
        fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    }
    const auto before = Tree();

    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->Open(), 0);
    instance->SetFloat(kQueueLength, 3.0f, 0);
    instance->SetText(kFileName, c.file_name, 0);
    ASSERT_TRUE(instance->RunBlock(0, 4));
    StepWith(*instance, WordOf(5.0f));
    const std::vector<sehost::ModuleReport> at_load = instance->Reports();
    ASSERT_EQ(instance->Close(), 1);
    const std::vector<sehost::ModuleReport>& reports = instance->Reports();
    SCOPED_TRACE("the reports:" + Joined(reports));

    const size_t expected = (c.warning ? 1u : 0u) + (c.load_error ? 1u : 0u) + (c.save_error ? 1u : 0u);
    EXPECT_EQ(reports.size(), expected) << "each failure once";
    EXPECT_EQ(at_load.size(), expected - (c.save_error ? 1u : 0u)) << "the load's before the close";
    const std::pair<const char*, int32_t> wanted[] = {
        {c.warning, ReportWarning}, {c.load_error, ReportError}, {c.save_error, ReportError}};
    for (const auto& [words, severity] : wanted) {
        if (words == nullptr) continue;
        const sehost::ModuleReport* report = Find(reports, words);
        ASSERT_NE(report, nullptr) << "no report begins with \"" << words << "\"";
        EXPECT_EQ(report->severity, severity) << report->text;
        EXPECT_NE(report->text.find(c.in_every_report), std::string::npos) << report->text;
        if (severity != ReportError) continue;
        // After the name, the system's reason.
        const size_t reason = report->text.find(": ", report->text.find(c.in_every_report));
        ASSERT_NE(reason, std::string::npos) << report->text;
        EXPECT_GT(report->text.size(), reason + 2) << report->text;
#ifndef _WIN32
        EXPECT_NE(report->text.find(std::string(": ") + c.posix_reason), std::string::npos) << report->text;
#endif
    }
    EXPECT_EQ(Tree(), before);
#ifndef _WIN32
    EXPECT_FALSE(fs::exists("/proc/rukel-queue.txt"));
#endif
}

INSTANTIATE_TEST_SUITE_P(Reports, BadName, ::testing::ValuesIn(kBadNames), CaseName());

// A good name reports nothing: a file not there yet is what a new name
// gives, and the close saves it; the next instance loads it silently.
// Without RequestHostFeatures, as under the Windows host, a name that gives
// no file is not reported either: the module never sends HostReport.
TEST(Reports, NoneForAGoodNameAndNoneForAHostThatTakesNone) {
    ASSERT_NE(ModuleUnderTest(), nullptr);
    const fs::path home = fs::current_path();
    const fs::path scratch = home / "report-tests" / "quiet";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    fs::current_path(scratch);
    struct Run {
        const char* name;
        std::string file_name;
        int32_t features;
    };
    const Run runs[] = {{"a new file", "queue.txt", HostFeatureReports},
                        {"the same file, saved", "queue.txt", HostFeatureReports},
                        {"a missing folder, to a host without reports", "no-such-folder/queue.txt", 0},
                        {"an empty name, to a host without reports", "", 0}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        sehost::InstanceOptions options;
        options.host_features = run.features;
        auto instance = NewInstance(options);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->Open(), 0);
        instance->SetText(kFileName, run.file_name, 0);
        ASSERT_TRUE(instance->RunBlock(0, 4));
        StepWith(*instance, WordOf(5.0f));
        ASSERT_EQ(instance->Close(), 1);
        EXPECT_EQ(instance->RequestsWithCode(HostReport).size(), 0u) << Joined(instance->Reports());
    }
    EXPECT_TRUE(fs::exists("queue.txt"));
    fs::current_path(home);
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace protocol_test
