// The host's own failures: files that are no module library, and libraries
// whose `main` answers no module record.
#include <gtest/gtest.h>

#include <filesystem>

#include "ModuleUnderTest.h"
#include "tests/support/ScratchFiles.h"

namespace protocol_test {
namespace {

std::string NotALibrary() {
    const auto directory = std::filesystem::temp_directory_path() / "se-protocol-tests";
    std::filesystem::create_directories(directory);
    const auto file = directory / ("not-a-library-" + std::to_string(sizeof(void*)) +
                                   std::filesystem::path(ModuleFile()).extension().string());
    test_support::WriteBytes(file, "This is text, not a library.\n");
    return file.string();
}

struct LoadCase {
    const char* name;
    std::function<std::string()> path;
    sehost::HostError error;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadFailure : public ::testing::TestWithParam<LoadCase> {};

// Each kind of unusable file is refused with its own error and a message
// that names the file.
TEST_P(LoadFailure, RefusedWithItsReason) {
    const std::string path = GetParam().path();
    sehost::HostFailure failure;
    EXPECT_EQ(sehost::ModuleLibrary::Load(path, &failure), nullptr);
    EXPECT_EQ(failure.error, GetParam().error) << failure.message;
    EXPECT_NE(failure.message.find(path), std::string::npos) << failure.message;
}

INSTANTIATE_TEST_SUITE_P(
    HostLoading, LoadFailure,
    ::testing::Values(
        LoadCase{"MissingFile", [] { return std::string("test_fixtures/no-such-module"); },
                 sehost::HostError::MissingFile},
        LoadCase{"Directory", [] { return std::string("test_fixtures"); },
                 sehost::HostError::NotLoadable},
        LoadCase{"NotALibrary", NotALibrary, sehost::HostError::NotLoadable},
        LoadCase{"NoEntry", [] { return std::string(SE_NO_ENTRY_FIXTURE); },
                 sehost::HostError::NoEntry}),
    CaseName());

// A `main` that answers null, or a record without the magic number, gives
// no instance; the bad record is never called.
TEST(HostLoading, EntryWithoutAModuleRecordGivesNoInstance) {
    sehost::HostFailure failure;
    auto library = sehost::ModuleLibrary::Load(SE_BROKEN_ENTRY_FIXTURE, &failure);
    ASSERT_NE(library, nullptr) << failure.message;

    EXPECT_EQ(library->CreateInstance(&failure), nullptr);
    EXPECT_EQ(failure.error, sehost::HostError::BadMagic) << failure.message;
    EXPECT_NE(failure.message.find("0x00000000"), std::string::npos) << failure.message;

    EXPECT_EQ(library->CreateInstance(&failure, {.with_callback = false}), nullptr);
    EXPECT_EQ(failure.error, sehost::HostError::NoInstance) << failure.message;
}

// The built module loads, and its entry gives an instance.
TEST(HostLoading, ModuleLibraryLoadsAndGivesInstances) {
    sehost::HostFailure failure;
    auto library = sehost::ModuleLibrary::Load(ModuleFile(), &failure);
    ASSERT_NE(library, nullptr) << failure.message;
    EXPECT_NE(library->CreateInstance(&failure), nullptr) << failure.message;
}

}  // namespace
}  // namespace protocol_test
