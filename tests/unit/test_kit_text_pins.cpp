// The kit's copy of a text pin's text: what the host wrote, always
// terminated, and a full buffer reported as a text that may have been cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "probe_module.h"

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

}  // namespace
}  // namespace unit
