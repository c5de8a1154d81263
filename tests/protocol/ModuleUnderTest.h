// The built module library as every protocol test sees it: loaded once per
// test program from the working directory, and fresh instances of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/ModuleLibrary.h"

namespace protocol_test {

// The library's path relative to the working directory, eg: "Module.so".
std::string ModuleFile();

// The loaded library, or null (with the reason added as a test failure).
sehost::ModuleLibrary* ModuleUnderTest();

// A new instance, or null (with the reason added as a test failure).
std::unique_ptr<sehost::HostedInstance> NewInstance(const sehost::InstanceOptions& options = {});

// Names a case of a parameterised test by its `name` field.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
        return tested.param.name;
    }
};

// Fixture for tests of one instance: `instance` is created before each test.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = NewInstance();
        ASSERT_NE(instance, nullptr);
    }
    // Sets the host's clock, opens the instance and forgets the requests
    // that the open sent.
    void OpenAt(uint32_t clock) {
        instance->SetSampleClock(clock);
        ASSERT_EQ(instance->Open(), 0);
        instance->ClearRequests();
    }

    std::unique_ptr<sehost::HostedInstance> instance;
};

// Pin indices of the module's table.
inline constexpr int32_t kInput = 0;
inline constexpr int32_t kNext = 1;
inline constexpr int32_t kFileName = 2;
inline constexpr int32_t kClear = 3;
inline constexpr int32_t kOutput = 4;
inline constexpr int32_t kQueueLength = 5;

// A File Name that the module can neither load nor save, so that File Name
// changes serve as markers: each one makes the kit send HostTextPinUpdate
// with the event's value word, then the module reports the Output status
// with the time at which the change was handled.
inline constexpr const char* kUnusableFileName = "protocol-test-no-such-dir/queue.txt";

struct HandledMarker {
    int32_t id;     // the value word the marker was sent with
    uint32_t time;  // the time of the Output status that followed it
    bool operator==(const HandledMarker&) const = default;
};
void PrintTo(const HandledMarker& marker, std::ostream* out);

void SendMarker(sehost::HostedInstance& instance, int32_t id, uint32_t time);
std::vector<HandledMarker> HandledMarkers(const sehost::HostedInstance& instance);

}  // namespace protocol_test
