// The kit's copy of a text pin's text: what the host wrote, always
// terminated, and a full buffer reported as a text that may have been cut;
// and a data file named by a file-name pin's text under either rule for a
// cut name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "probe_module.h"
#include "se_sdk/DataFile.h"

namespace unit {
namespace {

struct TextCopyCase {
    const char* name;
    std::string text;          // the host's text
    bool host_fills_buffer;    // a faulty host: the whole buffer, no zero
    std::string copied;        // what the buffer holds afterwards
    bool cut;
};

TEST(KitTextPins, CopyTerminatesAndReportsAFullBufferAsCut) {
    constexpr int32_t kCapacity = 8;
    const TextCopyCase cases[] = {
        {"a short text", "abc", false, "abc", false},
        {"an empty text", "", false, "", false},
        {"one byte less than fills the buffer", "abcdef", false, "abcdef", false},
        {"a text that fills the buffer exactly", "abcdefg", false, "abcdefg", true},
        {"a longer text, cut by the host", "abcdefghijk", false, "abcdefg", true},
        {"a host that writes no zero", "abc", true, "xxxxxxx", true},
    };
    for (const TextCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        ProbeModule probe(&FakeHost::Callback);
        host.Bind(probe);
        host.text = c.text;
        host.fill_whole_capacity = c.host_fills_buffer;
        char buffer[kCapacity + 1];
        std::memset(buffer, '#', sizeof buffer);
        const SEModule_base::CopiedText copied = probe.CopyPinText(2, buffer, kCapacity);
        EXPECT_EQ(std::string(buffer), c.copied);
        EXPECT_EQ(copied.length, static_cast<int32_t>(c.copied.size()));
        EXPECT_EQ(copied.cut, c.cut);
        EXPECT_EQ(buffer[kCapacity], '#');  // nothing beyond the capacity
        const std::vector<HostCall> calls = host.CallsOf(HostCopyPinText);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].index, 2);
        EXPECT_EQ(calls[0].value, kCapacity);
        EXPECT_EQ(calls[0].ptr, reinterpret_cast<intptr_t>(buffer));
    }
}

TEST(KitTextPins, NoBufferAsksNothing) {
    FakeHost host;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    char buffer[4] = "ab";
    EXPECT_TRUE(probe.CopyPinText(2, buffer, 0).cut);
    EXPECT_TRUE(probe.CopyPinText(2, nullptr, 4).cut);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_TRUE(host.calls.empty());
}

// Names kept as given, so that the name a data file holds is the text it took.
struct NamesAsGiven : se::FileOperations {
    bool FullName(const char*, char*, size_t) override { return false; }
};

struct PinNameCase {
    const char* name;
    std::string text;          // the host's text
    bool host_fills_buffer;    // a faulty host: the whole buffer, no zero
    se::CutName cut;
    int32_t capacity;
    int32_t asked;             // the capacity the host is given
    std::string taken;         // the data file's name afterwards
    bool fitted;
};

TEST(KitTextPins, DataFileTakesTheFileNamePinsText) {
    using se::CutName;
    constexpr int32_t kRoom = se::DataFile::kPinTextCapacity;
    const std::string longest(se::DataFile::kNameCapacity - 1, 'n');
    const PinNameCase cases[] = {
        {"a short name", "abc", false, CutName::NoFile, 8, 8, "abc", true},
        {"a short name, cut names as given", "abc", false, CutName::AsGiven, 8, 8, "abc", true},
        {"one byte less than fills the buffer", "abcdef", false, CutName::NoFile, 8, 8, "abcdef",
         true},
        {"a name that fills the buffer with its zero", "abcdefg", false, CutName::NoFile, 8, 8, "",
         false},
        {"a cut name is no file", "abcdefghijk", false, CutName::NoFile, 8, 8, "", false},
        {"a cut name as given", "abcdefghijk", false, CutName::AsGiven, 8, 8, "abcdefg", false},
        {"a host that writes no zero", "abc", true, CutName::NoFile, 8, 8, "", false},
        {"a host that writes no zero, as given", "abc", true, CutName::AsGiven, 8, 8, "xxxxxxx",
         false},
        {"no room asks nothing and names no file", "abc", false, CutName::AsGiven, 0, -1, "",
         false},
        {"the longest name a data file keeps", longest, false, CutName::NoFile, kRoom, kRoom,
         longest, true},
        {"one byte longer", longest + "n", false, CutName::NoFile, kRoom, kRoom, "", false},
        {"more room than a name needs", "abc", false, CutName::NoFile, kRoom * 2, kRoom, "abc",
         true},
    };
    for (const PinNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        ProbeModule probe(&FakeHost::Callback);
        host.Bind(probe);
        host.text = c.text;
        host.fill_whole_capacity = c.host_fills_buffer;
        NamesAsGiven names;
        se::DataFile file(names);
        file.TakeName("the name before");
        std::vector<char> buffer(static_cast<size_t>(std::max(c.capacity, 1)), '\0');
        EXPECT_EQ(file.TakeNameFromPin(probe, 2, buffer.data(), c.capacity, c.cut), c.fitted);
        EXPECT_EQ(std::string(file.Name()), c.taken);
        const std::vector<HostCall> calls = host.CallsOf(HostCopyPinText);
        if (c.asked < 0) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].index, 2);
        EXPECT_EQ(calls[0].value, c.asked);
    }
}

// Without a rule and a capacity: a buffer that holds every name the data
// file keeps, and a cut name is no file.
TEST(KitTextPins, DataFileTakesNoCutNameByDefault) {
    FakeHost host;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    host.text = std::string(se::DataFile::kNameCapacity, 'n');
    NamesAsGiven names;
    se::DataFile file(names);
    file.TakeName("the name before");
    EXPECT_FALSE(file.TakeNameFromPin(probe, 2));
    EXPECT_STREQ(file.Name(), "");
    const std::vector<HostCall> calls = host.CallsOf(HostCopyPinText);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, se::DataFile::kPinTextCapacity);
}

// A host that writes no text: the module's own buffer keeps its last name,
// which is taken again; the buffer on the stack holds none.
TEST(KitTextPins, DataFileKeepsTheBuffersNameWhenTheHostWritesNone) {
    FakeHost host;
    ProbeModule probe(&FakeHost::Callback);
    host.Bind(probe);
    host.write_no_text = true;
    NamesAsGiven names;
    se::DataFile file(names);
    char buffer[16] = "kept.txt";
    EXPECT_TRUE(file.TakeNameFromPin(probe, 2, buffer, sizeof buffer, se::CutName::AsGiven));
    EXPECT_STREQ(file.Name(), "kept.txt");
    EXPECT_TRUE(file.TakeNameFromPin(probe, 2));
    EXPECT_STREQ(file.Name(), "");
}

}  // namespace
}  // namespace unit
