// The queue module's identity: its starting state, the members its pins
// store into, and the pins its open builds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "module/Module.h"
#include "fake_host.h"

namespace unit {
namespace {

TEST(ModuleIdentity, FreshInstanceHasTheStartingState) {
    Module m(nullptr);
    EXPECT_EQ(m.m_slots, nullptr);
    EXPECT_EQ(m.m_length, 2);
    EXPECT_EQ(m.m_prev_length, 2);
    EXPECT_EQ(m.m_write, 0);
    EXPECT_EQ(m.m_read, 1);
    EXPECT_EQ(Bits(m.m_output_value), 0u);
    EXPECT_EQ(Bits(m.m_prev_next), 0u);
    EXPECT_EQ(m.m_length_param, 2.0f);
    EXPECT_EQ(m.m_clear, 0);
    EXPECT_EQ(m.m_sleep.Countdown(), 0);
    EXPECT_EQ(m.m_file_name[0], '\0');
    EXPECT_STREQ(m.m_data_file.Name(), "");
    EXPECT_EQ(m.m_input, nullptr);
    EXPECT_EQ(m.m_next, nullptr);
    EXPECT_EQ(m.m_output, nullptr);
}

// The texts and codes of the description and of every pin row are checked
// through the built library, as a host reads them (tests/protocol/
// test_descriptions.cpp); here, what the protocol cannot see: which member
// each pin's variable is.
TEST(ModuleIdentity, EachPinsVariableIsItsMember) {
    Module m(nullptr);
    void* const variables[] = {&m.m_input, &m.m_next,   &m.m_file_name_pin,
                               &m.m_clear, &m.m_output, &m.m_length_param};
    for (int32_t i = 0; i < kModulePinCount; ++i) {
        PinDescription d{};
        ASSERT_TRUE(m.GetPinDescription(i, &d)) << i;
        EXPECT_EQ(d.variable, variables[i]) << d.name;
    }
}

TEST(ModuleIdentity, OpenBuildsSixPinsFromTheTable) {
    FakeHost host;
    host.pin_count = 6;
    Module m(&FakeHost::Callback);
    host.Bind(m);
    m.Open();
    ASSERT_EQ(m.PinCount(), 6);
    EXPECT_EQ(m.Pin(PinInput)->m_variable, static_cast<void*>(&m.m_input));
    EXPECT_EQ(m.Pin(PinFileName)->m_datatype, DatatypeText);
    EXPECT_EQ(m.Pin(PinClear)->m_variable, static_cast<void*>(&m.m_clear));
    EXPECT_EQ(m.Pin(PinQueueLength)->m_datatype, DatatypeFloat);
    // Every pin names a variable of the module, so no sample block is asked for.
    EXPECT_TRUE(host.CallsOf(HostGetPinBuffer).empty());
}

}  // namespace
}  // namespace unit
