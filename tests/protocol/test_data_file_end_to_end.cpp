// The queue's data file as a host sees it through the built library: the
// bytes a close leaves, what a later instance loads from them, and what a
// Clear or a file held by another program does to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ModuleUnderTest.h"
#include "se_sdk/platform.h"
#include "tests/support/ExclusiveHold.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/TestName.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "ImportSlots.h"
#endif

namespace protocol_test {
namespace {

namespace fs = std::filesystem;
using test_support::ExclusiveHold;
using test_support::FileBytes;
using test_support::WriteBytes;
using Names = std::vector<std::string>;

// Relative: the module opens it in the working directory, which each test
// makes a directory of its own.
constexpr const char* kDataFile = "queue.txt";

// The names in the working directory, sorted.
Names Entries() { return test_support::FileNames(fs::current_path()); }

// A new instance, opened at clock 0, given its Queue Length and, with a
// `name`, its File Name, both for frame 0 (File Name first when
// `file_name_first`), and run for a first block of 4 frames with Next 0.0.
std::unique_ptr<sehost::HostedInstance> Started(float length, std::optional<std::string> name,
                                                bool file_name_first = false) {
    auto instance = NewInstance();
    if (instance == nullptr) return nullptr;
    if (instance->Open() != 0) ADD_FAILURE() << "RequestOpen answered other than 0";
    if (name && file_name_first) instance->SetText(kFileName, *name, 0);
    instance->SetFloat(kQueueLength, length, 0);
    if (name && !file_name_first) instance->SetText(kFileName, *name, 0);
    if (!instance->RunBlock(0, 4)) ADD_FAILURE() << "the host refused the first block";
    return instance;
}

// Each test works in a directory of its own, made the working directory, so
// that whatever the module writes by a relative name (the data file, a
// temporary file beside it, a default name) lands there and can be seen.
class DataFileEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded first: the library's name is relative to the old directory.
        ASSERT_NE(ModuleUnderTest(), nullptr);
        m_scratch.emplace(fs::current_path() / "data-file-tests" / test_support::TestFileName());
        m_inside.emplace(m_scratch->Path());
    }
    void TearDown() override {
        m_inside.reset();
        m_scratch.reset();
    }

private:
    std::optional<test_support::ScratchDirectory> m_scratch;
    std::optional<test_support::WorkingDirectory> m_inside;
};

// ---- The saved text ------------------------------------------------------------

struct SavedTextCase {
    const char* name;
    float length;
    Words inputs;  // one step each
    const char* text;
};

void PrintTo(const SavedTextCase& c, std::ostream* out) {
    *out << c.name;
}

class SavedText : public DataFileEndToEnd, public ::testing::WithParamInterface<SavedTextCase> {};

// A close writes the write index and every slot, ten times the value with
// six decimals, ten to a line, each line ended by CR LF; the file replaces
// nothing but itself and leaves nothing beside it.
TEST_P(SavedText, CloseLeavesExactlyTheseBytes) {
    const SavedTextCase& c = GetParam();
    auto instance = Started(c.length, kDataFile);
    ASSERT_NE(instance, nullptr);
    for (const SampleWord input : c.inputs) StepWith(*instance, input);
    ASSERT_EQ(instance->Close(), 1);
    EXPECT_EQ(Entries(), Names{kDataFile});
    EXPECT_EQ(FileBytes(kDataFile), c.text);
}

Words Counting(int count) {
    Words words;
    for (int i = 1; i <= count; ++i) words.push_back(WordOf(static_cast<float>(i)));
    return words;
}

INSTANTIATE_TEST_SUITE_P(
    DataFileEndToEnd, SavedText,
    ::testing::Values(
        // Four steps at length 3 leave slots 0.25, -1.5, 2.0 and write index 1.
        SavedTextCase{"Length3",
                      3,
                      {WordOf(9), WordOf(-1.5f), WordOf(2), WordOf(0.25f)},
                      "1, 2.500000, -15.000000, 20.000000\r\n"},
        SavedTextCase{"Length1Infinity", 1, {SampleWord{0x7F800000u}}, "0, +INF\r\n"},
        SavedTextCase{"SignsOfZeroAndNaN",
                      2,
                      {SampleWord{0x80000000u}, SampleWord{0xFFA00001u}},
                      "0, -0.000000, -NAN\r\n"},
        SavedTextCase{"Length10OneLine", 10, Counting(3),
                      "3, 10.000000, 20.000000, 30.000000, 0.000000, 0.000000, 0.000000, "
                      "0.000000, 0.000000, 0.000000, 0.000000\r\n"},
        SavedTextCase{"Length12TwoLines", 12, Counting(11),
                      "11, 10.000000, 20.000000, 30.000000, 40.000000, 50.000000, 60.000000, "
                      "70.000000, 80.000000, 90.000000, 100.000000\r\n"
                      "110.000000, 0.000000\r\n"}),
    CaseName());

// ---- Reload --------------------------------------------------------------------

struct ReloadCase {
    const char* name;
    float length;
    bool file_name_first;  // the second instance gets its File Name before its length
    std::vector<float> saved;  // steps of the first instance; values the text keeps exactly
};

void PrintTo(const ReloadCase& c, std::ostream* out) {
    *out << c.name;
}

class Reload : public DataFileEndToEnd, public ::testing::WithParamInterface<ReloadCase> {};

// A second instance with the same name continues the first one's queue bit
// for bit: from the load on it shows the slot at the saved write index, and
// its steps show what an instance that never stopped shows. When the host
// sends the File Name before a growing Queue Length, the values that the
// starting length had no room for are kept all the same.
TEST_P(Reload, SecondInstanceContinuesTheFirst) {
    const ReloadCase& c = GetParam();
    auto unbroken = Started(c.length, std::nullopt);
    auto first = Started(c.length, kDataFile);
    ASSERT_NE(unbroken, nullptr);
    ASSERT_NE(first, nullptr);
    SampleWord front{0};
    for (const float value : c.saved) {
        front = StepWith(*unbroken, WordOf(value));
        ASSERT_EQ(StepWith(*first, WordOf(value)), front);
    }
    ASSERT_EQ(first->Close(), 1);

    auto second = Started(c.length, kDataFile, c.file_name_first);
    ASSERT_NE(second, nullptr);
    for (size_t frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(SampleAt(second->Samples(kOutput), frame), front) << "frame " << frame;
    }
    Words continued;
    Words expected;
    for (int k = 0; k <= static_cast<int>(c.length); ++k) {
        const SampleWord input = WordOf(5.5f + static_cast<float>(k));
        continued.push_back(StepWith(*second, input));
        expected.push_back(StepWith(*unbroken, input));
    }
    EXPECT_EQ(continued, expected);
}

INSTANTIATE_TEST_SUITE_P(
    DataFileEndToEnd, Reload,
    ::testing::Values(
        ReloadCase{"Length1", 1, false, {-7.75f}},
        ReloadCase{"SameLength", 3, false, {0.25f, -1.5f, 3.0f, 0.1f, -7.75f}},
        // Saved write index 3, beyond the starting length 2.
        ReloadCase{"FileNameBeforeGrowth", 4, true,
                   {0.25f, -1.5f, 3.0f, 0.1f, -7.75f, 100.0f, 2.0f}},
        ReloadCase{"TwoLineFileBeforeGrowth", 12, true,
                   {0.5f, -1, 1.5f, -2, 2.5f, -3, 3.5f, -4, 4.5f, -5, 5.5f, -6, 6.5f, -7, 7.5f}}),
    CaseName());

// ---- One file, several instances ------------------------------------------------

struct SharedCase {
    const char* name;
    bool first_closes_last;
    const char* text;
};

void PrintTo(const SharedCase& c, std::ostream* out) {
    *out << c.name;
}

class SharedFile : public DataFileEndToEnd, public ::testing::WithParamInterface<SharedCase> {};

// Two instances with the same File Name read and write one file: each close
// replaces it whole, so the instance closed last decides what it holds.
TEST_P(SharedFile, TheInstanceClosedLastDecides) {
    const SharedCase& c = GetParam();
    auto first = Started(2, kDataFile);
    auto second = Started(2, kDataFile);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    StepWith(*first, WordOf(1.5f));
    StepWith(*second, WordOf(-4.0f));
    StepWith(*second, WordOf(8.0f));
    auto& early = c.first_closes_last ? *second : *first;
    auto& late = c.first_closes_last ? *first : *second;
    ASSERT_EQ(early.Close(), 1);
    ASSERT_EQ(late.Close(), 1);
    EXPECT_EQ(Entries(), Names{kDataFile});
    EXPECT_EQ(FileBytes(kDataFile), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    DataFileEndToEnd, SharedFile,
    ::testing::Values(SharedCase{"FirstClosedLast", true, "1, 15.000000, 0.000000\r\n"},
                      SharedCase{"SecondClosedLast", false, "0, -40.000000, 80.000000\r\n"}),
    CaseName());

// ---- Clear ---------------------------------------------------------------------

struct ClearCase {
    const char* name;
    int32_t choice;
    float front_after;  // Output from the Clear's frame on
    bool file_after_clear;
    const char* text_after_close;
};

void PrintTo(const ClearCase& c, std::ostream* out) {
    *out << c.name;
}

class ClearFile : public DataFileEndToEnd, public ::testing::WithParamInterface<ClearCase> {};

// Clear "Yes" deletes the file at once and empties the queue, which the
// close then saves (write index length - 1, zeros); "No" leaves both.
TEST_P(ClearFile, YesDeletesTheFileAndTheCloseSavesTheEmptyQueue) {
    const ClearCase& c = GetParam();
    auto first = Started(2, kDataFile);
    ASSERT_NE(first, nullptr);
    StepWith(*first, WordOf(1.5f));
    StepWith(*first, WordOf(2.5f));
    ASSERT_EQ(first->Close(), 1);
    ASSERT_EQ(FileBytes(kDataFile), "0, 15.000000, 25.000000\r\n");

    auto second = Started(2, kDataFile);
    ASSERT_NE(second, nullptr);
    second->SetChoice(kClear, c.choice, second->SampleClock());
    ASSERT_TRUE(second->RunBlock(0, 4));
    EXPECT_EQ(SampleAt(second->Samples(kOutput), 0), WordOf(c.front_after));
    EXPECT_EQ(fs::exists(kDataFile), c.file_after_clear);

    ASSERT_EQ(second->Close(), 1);
    EXPECT_EQ(FileBytes(kDataFile), c.text_after_close);
}

INSTANTIATE_TEST_SUITE_P(
    DataFileEndToEnd, ClearFile,
    ::testing::Values(ClearCase{"Yes", 1, 0.0f, false, "1, 0.000000, 0.000000\r\n"},
                      ClearCase{"No", 0, 1.5f, true, "0, 15.000000, 25.000000\r\n"}),
    CaseName());

// ---- No File Name ----------------------------------------------------------------

enum class Before { Nothing, ClearYes, QueueLength, QueueLengthAndSteps };

struct UnnamedCase {
    const char* name;
    Before before;
};

void PrintTo(const UnnamedCase& c, std::ostream* out) {
    *out << c.name;
}

class UnnamedQueue : public DataFileEndToEnd, public ::testing::WithParamInterface<UnnamedCase> {};

// The module takes its file name only from a File Name change: an instance
// that had none writes no file at its close, neither under the host's pin
// text nor under the pin's default name, whatever else it did.
TEST_P(UnnamedQueue, CloseWritesNoFile) {
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    instance->SetPinText(kFileName, kDataFile);
    ASSERT_EQ(instance->Open(), 0);
    const Before before = GetParam().before;
    if (before == Before::ClearYes) instance->SetChoice(kClear, 1, 0);
    if (before == Before::QueueLength || before == Before::QueueLengthAndSteps) {
        instance->SetFloat(kQueueLength, 3.0f, 0);
    }
    ASSERT_TRUE(instance->RunBlock(0, 4));
    if (before == Before::QueueLengthAndSteps) {
        StepWith(*instance, WordOf(1.0f));
        StepWith(*instance, WordOf(2.0f));
    }
    ASSERT_EQ(instance->Close(), 1);
    EXPECT_EQ(Entries(), Names{});
}

INSTANTIATE_TEST_SUITE_P(
    DataFileEndToEnd, UnnamedQueue,
    ::testing::Values(UnnamedCase{"NoPinChange", Before::Nothing},
                      UnnamedCase{"ClearYes", Before::ClearYes},
                      UnnamedCase{"QueueLength", Before::QueueLength},
                      UnnamedCase{"QueueLengthAndSteps", Before::QueueLengthAndSteps}),
    CaseName());

// ---- The host changes its working directory ------------------------------------

// The data files in the folders "a" and "b" of the test's directory, or none.
struct FolderFiles {
    std::optional<std::string> a;
    std::optional<std::string> b;
    std::optional<std::string> long_name_in_b;  // the file of a name too long to resolve
};

enum class NameKind { Relative, Absolute, TooLongToResolve };

struct FolderCase {
    const char* name;
    NameKind kind;
    const char* given_in;  // folder current when the File Name is given (an absolute
                           // name names a/queue.txt; a long one is given beneath "a")
    const char* later;     // folder current from then on, through the step, Clear and close
    bool clear;
    float loaded_front;       // Output right after the File Name: which file was read
    FolderFiles after_clear;  // checked when `clear`
    FolderFiles after_close;
};

void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

class FolderChange : public DataFileEndToEnd, public ::testing::WithParamInterface<FolderCase> {
protected:
    void SetUp() override {
        DataFileEndToEnd::SetUp();
        m_top = fs::current_path();
        for (const char* folder : {"a", "b"}) fs::create_directory(folder);
        WriteBytes("a/queue.txt", kTextOfA);
        WriteBytes("b/queue.txt", kTextOfB);
    }

    void Enter(const char* folder) { fs::current_path(m_top / folder); }

    // Makes the working directory a folder beneath "a" so deep that it and
    // `name` together do not fit the platform's full name.
    void EnterTooDeep(const std::string& name) {
        Enter("a");
        size_t length = fs::current_path().string().size();
        const std::string level(100, 'd');
        while (length + 1 + name.size() < se::platform::kFullNameCapacity) {
            fs::create_directory(level);
            fs::current_path(level);
            length += 1 + level.size();
            ++m_levels;
        }
    }
    // Leaves and removes the deep folders, one level at a time: their whole
    // path is too long for one call.
    void RemoveDeepFolders() {
        for (; m_levels > 0; --m_levels) {
            fs::current_path("..");
            fs::remove(std::string(100, 'd'));
        }
    }

    FolderFiles Files() const {
        return {FileBytes(m_top / "a" / kDataFile), FileBytes(m_top / "b" / kDataFile),
                FileBytes(m_top / "b" / LongName())};
    }
    Names EntriesOf(const char* folder) const { return test_support::FileNames(m_top / folder); }

    static std::string LongName() { return "long-" + std::string(91, 'n') + ".txt"; }

    static constexpr const char* kTextOfA = "1, 10.000000, 20.000000\r\n";  // front 2.0
    static constexpr const char* kTextOfB = "1, 30.000000, 40.000000\r\n";  // front 4.0
    fs::path m_top;
    int m_levels = 0;
};

void ExpectFiles(const FolderFiles& actual, const FolderFiles& expected) {
    EXPECT_EQ(actual.a, expected.a) << "a/queue.txt";
    EXPECT_EQ(actual.b, expected.b) << "b/queue.txt";
    EXPECT_EQ(actual.long_name_in_b, expected.long_name_in_b) << "the long name in b";
}

// The File Name is fixed to a full path when it is given: the load, a Clear
// and the save at close all go to the folder that was current then,
// wherever the host has gone since, and a file of the same name elsewhere
// is left alone. An absolute name is used as it is; a name whose full path
// does not fit is used as given, so it follows the host as it always did.
TEST_P(FolderChange, TheFileStaysInTheFolderOfItsName) {
    const FolderCase& c = GetParam();
    std::string name = kDataFile;
    if (c.kind == NameKind::Absolute) name = (m_top / "a" / kDataFile).string();
    if (c.kind == NameKind::TooLongToResolve) {
        name = LongName();
        EnterTooDeep(name);
    } else {
        Enter(c.given_in);
    }
    auto instance = Started(2, name);
    RemoveDeepFolders();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(SampleAt(instance->Samples(kOutput), 0), WordOf(c.loaded_front));

    Enter(c.later);
    StepWith(*instance, WordOf(5.0f));
    if (c.clear) {
        std::fill(instance->Samples(kNext).begin(), instance->Samples(kNext).end(), 0.0f);
        instance->SetChoice(kClear, 1, instance->SampleClock());
        ASSERT_TRUE(instance->RunBlock(0, 2));
        SCOPED_TRACE("after the Clear");
        ExpectFiles(Files(), c.after_clear);
    }
    ASSERT_EQ(instance->Close(), 1);
    ExpectFiles(Files(), c.after_close);

    // Nothing else in either folder: no temporary, no deep folder left.
    for (const char* folder : {"a", "b"}) {
        Names expected;
        const FolderFiles& files = c.after_close;
        if (folder[0] == 'a' ? files.a.has_value() : files.b.has_value()) expected.push_back(kDataFile);
        if (folder[0] == 'b' && files.long_name_in_b) expected.push_back(LongName());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(EntriesOf(folder), expected) << "in " << folder;
    }
}

// From "a" (2.0 at slot 1, write index 1) or "b" (4.0), one step of 5.0
// saves write index 0 and 5.0 in slot 1; a missing file, write index 1.
INSTANTIATE_TEST_SUITE_P(
    DataFileEndToEnd, FolderChange,
    ::testing::Values(
        FolderCase{"SaveAfterTheFolderChanged", NameKind::Relative, "a", "b", false, 2.0f,
                   {},
                   {"0, 10.000000, 50.000000\r\n", "1, 30.000000, 40.000000\r\n", {}}},
        FolderCase{"ClearAfterTheFolderChanged", NameKind::Relative, "a", "b", true, 2.0f,
                   {{}, "1, 30.000000, 40.000000\r\n", {}},
                   {"1, 0.000000, 0.000000\r\n", "1, 30.000000, 40.000000\r\n", {}}},
        FolderCase{"NameGivenInAnotherFolder", NameKind::Relative, "b", "a", false, 4.0f,
                   {},
                   {"1, 10.000000, 20.000000\r\n", "0, 30.000000, 50.000000\r\n", {}}},
        FolderCase{"AbsoluteName", NameKind::Absolute, "b", "b", true, 2.0f,
                   {{}, "1, 30.000000, 40.000000\r\n", {}},
                   {"1, 0.000000, 0.000000\r\n", "1, 30.000000, 40.000000\r\n", {}}},
        FolderCase{"NameTooLongToResolve", NameKind::TooLongToResolve, "a", "b", false, 0.0f,
                   {},
                   {"1, 10.000000, 20.000000\r\n", "1, 30.000000, 40.000000\r\n",
                    "1, 50.000000, 0.000000\r\n"}}),
    CaseName());

// ---- Saved at the host's request ------------------------------------------------

// RequestSaveData writes the bytes a close at that moment would write and
// answers 1; the instance runs on unchanged, and its close writes the queue
// as it is then.
TEST_F(DataFileEndToEnd, SaveDataWritesWhatACloseWouldAndTheQueueRunsOn) {
    auto instance = Started(3, kDataFile);
    auto unbroken = Started(3, std::nullopt);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(unbroken, nullptr);
    for (const float value : {9.0f, -1.5f, 2.0f, 0.25f}) {
        ASSERT_EQ(StepWith(*instance, WordOf(value)), StepWith(*unbroken, WordOf(value)));
    }
    EXPECT_EQ(instance->Request(RequestSaveData), 1);
    EXPECT_EQ(Entries(), Names{kDataFile});
    EXPECT_EQ(FileBytes(kDataFile), "1, 2.500000, -15.000000, 20.000000\r\n");
    for (const float value : {4.0f, 5.0f}) {
        ASSERT_EQ(StepWith(*instance, WordOf(value)), StepWith(*unbroken, WordOf(value)));
    }
    ASSERT_EQ(instance->Close(), 1);
    EXPECT_EQ(FileBytes(kDataFile), "0, 2.500000, 40.000000, 50.000000\r\n");
}

struct SaveAnswerCase {
    const char* name;
    std::optional<std::string> file_name;
    bool held;       // another program holds the file
    int32_t answer;
};

void PrintTo(const SaveAnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class SaveAnswer : public DataFileEndToEnd, public ::testing::WithParamInterface<SaveAnswerCase> {};

// 1 when nothing is to be kept (no File Name taken), 0 when the file could
// not be written, which then stays as it was; no other file is left.
TEST_P(SaveAnswer, AnswersWhetherTheQueueIsInItsFile) {
    const SaveAnswerCase& c = GetParam();
    const std::string before = "0, 10.000000, 20.000000\r\n";
    WriteBytes(kDataFile, before);
    auto instance = Started(2, c.file_name);
    ASSERT_NE(instance, nullptr);
    StepWith(*instance, WordOf(7.0f));
    std::optional<ExclusiveHold> hold;
    if (c.held) hold.emplace(kDataFile);
    EXPECT_EQ(instance->Request(RequestSaveData), c.answer);
    hold.reset();
    EXPECT_EQ(Entries(), Names{kDataFile});
    EXPECT_EQ(FileBytes(kDataFile), before);
}

INSTANTIATE_TEST_SUITE_P(
    DataFileEndToEnd, SaveAnswer,
    ::testing::Values(SaveAnswerCase{"NoFileName", std::nullopt, false, 1},
                      SaveAnswerCase{"FileHeldElsewhere", kDataFile, true, 0}),
    CaseName());

// ---- A file held elsewhere -----------------------------------------------------

// A file that another program holds exclusively is not read (the queue
// stays empty), not deleted by a Clear and not replaced at the close; once
// released, it loads as it was.
TEST_F(DataFileEndToEnd, FileHeldElsewhereIsNeitherReadNorDeletedNorReplaced) {
    const std::string saved = "1, 2.500000, -15.000000, 20.000000\r\n";
    WriteBytes(kDataFile, saved);
    {
        ExclusiveHold hold(kDataFile);
        ASSERT_TRUE(hold.Held());
        auto instance = Started(3, kDataFile);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(SampleAt(instance->Samples(kOutput), 0), WordOf(0.0f)) << "read";
        // Read, the file would give slot 2 (2.0) at the first step.
        const Words shown{StepWith(*instance, WordOf(4.0f)), StepWith(*instance, WordOf(5.0f))};
        EXPECT_EQ(shown, (Words{WordOf(0.0f), WordOf(0.0f)})) << "read";

        instance->SetChoice(kClear, 1, instance->SampleClock());
        ASSERT_TRUE(instance->RunBlock(0, 2));
        EXPECT_TRUE(fs::exists(kDataFile)) << "deleted";
        ASSERT_EQ(instance->Close(), 1);
        EXPECT_EQ(Entries(), Names{kDataFile});
    }
    EXPECT_EQ(FileBytes(kDataFile), saved) << "replaced";

    auto reader = Started(3, kDataFile);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(SampleAt(reader->Samples(kOutput), 0), WordOf(-1.5f));
}

#ifdef _WIN32
// ---- The order of a save's system calls ------------------------------------------

// One call of the module library to the system, seen through its import slot.
struct SystemCall {
    std::string function;
    HANDLE handle;     // the handle it works on, or the one CreateFileA answered
    std::string path;  // CreateFileA and MoveFileExA: the (first) file name
};

std::vector<SystemCall>* g_calls = nullptr;
HANDLE(WINAPI* g_CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL(WINAPI* g_WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL(WINAPI* g_FlushFileBuffers)(HANDLE);
BOOL(WINAPI* g_CloseHandle)(HANDLE);
BOOL(WINAPI* g_MoveFileExA)(LPCSTR, LPCSTR, DWORD);

HANDLE WINAPI RecordedCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE model) {
    const HANDLE file = g_CreateFileA(path, access, share, security, disposition, flags, model);
    g_calls->push_back({"CreateFileA", file, path});
    return file;
}
BOOL WINAPI RecordedWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD done,
                              LPOVERLAPPED overlapped) {
    g_calls->push_back({"WriteFile", file, {}});
    return g_WriteFile(file, data, size, done, overlapped);
}
BOOL WINAPI RecordedFlushFileBuffers(HANDLE file) {
    g_calls->push_back({"FlushFileBuffers", file, {}});
    return g_FlushFileBuffers(file);
}
BOOL WINAPI RecordedCloseHandle(HANDLE handle) {
    g_calls->push_back({"CloseHandle", handle, {}});
    return g_CloseHandle(handle);
}
BOOL WINAPI RecordedMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    g_calls->push_back({"MoveFileExA", nullptr, from});
    return g_MoveFileExA(from, to, flags);
}

// While it lives, the module library's import slots of the functions above
// lead to the recording versions, which call the original ones.
class SystemCallWatch {
public:
    explicit SystemCallWatch(const void* address_in_library) {
        g_calls = &calls;
        modhost::RedirectImports(address_in_library, kRedirects, &m_slots);
    }
    ~SystemCallWatch() {
        modhost::RestoreImportSlots(m_slots);
        for (const modhost::ImportRedirect& redirect : kRedirects) *redirect.original = nullptr;
        g_calls = nullptr;
    }
    SystemCallWatch(const SystemCallWatch&) = delete;
    SystemCallWatch& operator=(const SystemCallWatch&) = delete;

    bool SeesEveryFunction() const {
        return std::all_of(std::begin(kRedirects), std::end(kRedirects),
                           [](const modhost::ImportRedirect& redirect) {
                               return *redirect.original != nullptr;
                           });
    }

    std::vector<SystemCall> calls;

private:
    inline static const modhost::ImportRedirect kRedirects[] = {
        {"CreateFileA", reinterpret_cast<void*>(&RecordedCreateFileA),
         reinterpret_cast<void**>(&g_CreateFileA)},
        {"WriteFile", reinterpret_cast<void*>(&RecordedWriteFile),
         reinterpret_cast<void**>(&g_WriteFile)},
        {"FlushFileBuffers", reinterpret_cast<void*>(&RecordedFlushFileBuffers),
         reinterpret_cast<void**>(&g_FlushFileBuffers)},
        {"CloseHandle", reinterpret_cast<void*>(&RecordedCloseHandle),
         reinterpret_cast<void**>(&g_CloseHandle)},
        {"MoveFileExA", reinterpret_cast<void*>(&RecordedMoveFileExA),
         reinterpret_cast<void**>(&g_MoveFileExA)},
    };
    std::vector<modhost::RedirectedSlot> m_slots;
};

// The save's temporary is written, flushed to the disk and closed before it
// is moved over the data file: a move stored ahead of the data would leave,
// after a power loss, a file of the right length filled with zeros.
TEST_F(DataFileEndToEnd, SaveFlushesAndClosesTheTemporaryBeforeTheMove) {
    WriteBytes(kDataFile, "1, 10.000000, 20.000000\r\n");
    auto instance = Started(2, kDataFile);
    ASSERT_NE(instance, nullptr);
    StepWith(*instance, WordOf(5.0f));
    std::vector<SystemCall> calls;
    {
        SystemCallWatch watch(reinterpret_cast<const void*>(ModuleUnderTest()->Entry()));
        ASSERT_TRUE(watch.SeesEveryFunction()) << "the library does not import them all";
        ASSERT_EQ(instance->Close(), 1);
        calls = watch.calls;
    }
    std::string shown;
    for (const SystemCall& call : calls) shown += " " + call.function + "(" + call.path + ")";
    SCOPED_TRACE("the calls:" + shown);

    const auto created = std::find_if(calls.begin(), calls.end(), [](const SystemCall& call) {
        return call.function == "CreateFileA" && call.path.find(".~") != std::string::npos;
    });
    ASSERT_NE(created, calls.end()) << "no temporary was created";
    std::vector<std::string> on_temporary;
    for (auto call = created + 1; call != calls.end(); ++call) {
        if (call->handle == created->handle || call->path == created->path)
            on_temporary.push_back(call->function);
    }
    EXPECT_EQ(on_temporary, (std::vector<std::string>{"WriteFile", "FlushFileBuffers",
                                                      "CloseHandle", "MoveFileExA"}));
    EXPECT_EQ(FileBytes(kDataFile), "0, 10.000000, 50.000000\r\n");
}
#endif

}  // namespace
}  // namespace protocol_test
