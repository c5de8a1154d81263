// The built module library as every protocol test sees it: loaded once per
// test program from the working directory (or from SE_MODULE_UNDER_TEST),
// and fresh instances of it.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <iomanip>
#include <memory>
#include <ostream>
#include <span>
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

// A sample as its bit pattern. Samples are copied, never loaded as floats:
// on the i686 targets a float may pass through the x87 unit, which quiets a
// signalling NaN.
struct SampleWord {
    uint32_t bits;
    bool operator==(const SampleWord&) const = default;
};
inline SampleWord WordOf(float value) { return SampleWord{std::bit_cast<uint32_t>(value)}; }
inline void PrintTo(const SampleWord& word, std::ostream* out) {
    *out << "0x" << std::hex << std::setw(8) << std::setfill('0') << word.bits << std::dec
         << " (" << std::bit_cast<float>(word.bits) << ")";
}

inline SampleWord SampleAt(std::span<const float> samples, size_t frame) {
    SampleWord word{0};
    std::memcpy(&word.bits, &samples[frame], sizeof word.bits);
    return word;
}
inline void SetSample(std::span<float> samples, size_t frame, SampleWord word) {
    std::memcpy(&samples[frame], &word.bits, sizeof word.bits);
}

using Words = std::vector<SampleWord>;

// Sample words at the edges of what the trigger rule must tell apart.
constexpr SampleWord kNegativeZero{0x80000000u};
constexpr SampleWord kSmallestSubnormal{0x00000001u};  // 1e-45
constexpr SampleWord kLargestSubnormal{0x007FFFFFu};
constexpr SampleWord kNegativeSmallestSubnormal{0x80000001u};
constexpr SampleWord kLargestNegativeSubnormal{0x807FFFFFu};
constexpr SampleWord kSignallingNaN{0x7FA00001u};
constexpr SampleWord kNegativeSignallingNaN{0xFFA00001u};
constexpr SampleWord kQuietNaNWithPayload{0x7FC12345u};
constexpr SampleWord kNegativeQuietNaN{0xFFC00000u};
constexpr SampleWord kInfinity{0x7F800000u};
constexpr SampleWord kNegativeInfinity{0xFF800000u};
constexpr SampleWord kLowestFloat{0xFF7FFFFFu};

// A run of Next samples and the positions in it that step the queue.
struct TriggerCase {
    const char* name;
    Words next;                 // from a Next of 0.0 before; the last sample is held after
    std::vector<size_t> steps;  // positions in `next` that step
};
inline void PrintTo(const TriggerCase& c, std::ostream* out) { *out << c.name; }

// One step of the queue: a block of two frames at offset 0, Next 0 and then
// 1.0, with `input` on Input in the second frame. Answers the Output of that
// frame, where the step's front value first shows (0xFFFFFFFF after a
// failure, which the test reports).
inline SampleWord StepWith(sehost::HostedInstance& instance, SampleWord input) {
    auto next = instance.Samples(kNext);
    next[0] = 0.0f;
    next[1] = 1.0f;
    SetSample(instance.Samples(kInput), 1, input);
    if (!instance.RunBlock(0, 2)) {
        ADD_FAILURE() << "the host refused the step's block";
        return SampleWord{0xFFFFFFFFu};
    }
    return SampleAt(instance.Samples(kOutput), 1);
}

}  // namespace protocol_test
