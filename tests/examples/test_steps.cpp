// Steps, loaded from its library and hosted with nine pins: four steps,
// whose inputs hold 1, 2, 3 and 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/ModuleLibrary.h"

namespace {

constexpr int32_t kClock = 0;
constexpr int32_t kOrder = 1;
constexpr int32_t kHold = 2;
constexpr int32_t kOutput = 4;
constexpr int32_t kFirstStep = 5;
constexpr int32_t kPinCount = 9;  // Step to Step 4
// 9 - 5 = 4, so the step pins are 5 to 8.
constexpr int32_t kSteps = kPinCount - kFirstStep;

// Loads the library on the first call and gives the same pointer to every test after it. A failed
// load is not tried again: failure is static too, so each later call reports the same message and
// returns null.
sehost::ModuleLibrary* StepsLibrary() {
    static sehost::HostFailure failure;
    static const std::unique_ptr<sehost::ModuleLibrary> library =
        sehost::ModuleLibrary::Load(SE_STEPS_FILE, &failure);
    // A fatal assertion cannot be used in a function that returns a value, so this only records
    // the failure, and SetUp asserts on the null pointer.
    if (library == nullptr) ADD_FAILURE() << "cannot load " << SE_STEPS_FILE << ": " << failure.message;
    return library.get();
}

// Gives each test a freshly opened instance standing on step 1, while the library is shared. A
// fatal failure in SetUp keeps the test body from running.
class StepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sehost::ModuleLibrary* library = StepsLibrary();
        ASSERT_NE(library, nullptr);
        sehost::HostFailure failure;
        instance = library->CreateInstance(&failure);
        ASSERT_NE(instance, nullptr) << failure.message;
        // The count has to come before the loop below, which fills the sample buffers of pins 5 to
        // 8.
        instance->SetPinCount(kPinCount);
        for (int32_t k = 0; k < kSteps; ++k) {
            // The whole buffer gets the step's number, pin 5 holding 1 and pin 8 holding 4, so a
            // value read at Output names the step that is playing, whatever the frame.
            std::span<float> samples = instance->Samples(kFirstStep + k);
            std::fill(samples.begin(), samples.end(), static_cast<float>(k + 1));
        }
        instance->SetBlockSize(64);
        ASSERT_EQ(instance->Open(), 0);
    }

    // One rising edge of Clock at the first frame of a two-frame block;
    // answers Output at that frame. Clock is low again afterwards.
    float Edge() {
        std::span<float> clock = instance->Samples(kClock);
        clock[0] = 1.0f;
        // The low second frame ends the pulse inside the block, so frame 0 of the next call is a
        // rising edge again.
        clock[1] = 0.0f;
        instance->RunBlock(0, 2);
        // Tests run further blocks on this same buffer; a 1 left here would move the sequence once
        // more.
        clock[0] = 0.0f;
        return instance->Samples(kOutput)[0];
    }

    // Output after each of `count` edges.
    std::vector<float> Edges(int count) {
        std::vector<float> shown;
        for (int i = 0; i < count; ++i) shown.push_back(Edge());
        return shown;
    }

    std::unique_ptr<sehost::HostedInstance> instance;
};

TEST_F(StepsTest, TheHostsPinCountMakesTheSteps) {
    const std::vector<sehost::PinInfo>& pins = instance->Pins();
    ASSERT_EQ(pins.size(), static_cast<size_t>(kPinCount));
    EXPECT_EQ(pins[kFirstStep].name, "Step");
    EXPECT_EQ(pins[kFirstStep + 3].name, "Step 4");
    EXPECT_EQ(pins[kFirstStep + 3].variable, nullptr);
    // Each step pin asked for its own sample block at open.
    std::vector<int32_t> asked;
    for (const sehost::HostRequest& request : instance->RequestsWithCode(HostGetPinBuffer))
        asked.push_back(request.index);
    EXPECT_EQ(asked, (std::vector<int32_t>{5, 6, 7, 8}));
}

// The list begins with the value after the first edge, not with step 1 itself. Forward therefore
// starts at 2, Backward wraps from 1 to 4, and PingPong turns at 4 and at 1 without playing either
// end twice.
struct OrderCase {
    std::string name;
    int32_t order;
    std::vector<float> steps;  // Output after each edge, from step 1
};
void PrintTo(const OrderCase& tested, std::ostream* out) { *out << tested.name; }

class StepsOrder : public StepsTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(StepsOrder, EachEdgeMovesToTheNextStepInOrder) {
    // Stamped with the current sample clock, the choice is in force before the first edge arrives.
    instance->SetChoice(kOrder, GetParam().order, instance->SampleClock());
    EXPECT_EQ(Edges(static_cast<int>(GetParam().steps.size())), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, StepsOrder,
    ::testing::Values(OrderCase{"Forward", 0, {2, 3, 4, 1, 2, 3, 4}},
                      OrderCase{"Backward", 1, {4, 3, 2, 1, 4, 3, 2}},
                      OrderCase{"PingPong", 2, {2, 3, 4, 3, 2, 1, 2, 3}},
                      // A choice beyond the list plays forward.
                      OrderCase{"ChoiceBeyondTheList", 7, {2, 3, 4, 1}}),
    [](const ::testing::TestParamInfo<OrderCase>& tested) { return tested.param.name; });

struct MessageCase {
    std::string name;
    int32_t value;
    float shown;  // Output right after the message
    float next;   // after the next edge
};
void PrintTo(const MessageCase& tested, std::ostream* out) { *out << tested.name; }

class StepsMessage : public StepsTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(StepsMessage, AMessageJumpsToTheStepItNames) {
    instance->SendMessage(instance->SampleClock(), GetParam().value, 0);
    // Clock stays low in this one frame, so a changed Output comes from the message and not from
    // an edge.
    instance->RunBlock(0, 1);
    EXPECT_EQ(instance->Samples(kOutput)[0], GetParam().shown);
    // The edge goes on from the step jumped to: after 3 comes 4, and after 4 the sequence wraps to
    // 1.
    EXPECT_EQ(Edge(), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(
    Jumps, StepsMessage,
    ::testing::Values(MessageCase{"ToStep3", 3, 3, 4}, MessageCase{"ToTheLastStep", 4, 4, 1},
                      // Numbers outside 1 to 4 leave the sequence on step 1.
                      MessageCase{"Zero", 0, 1, 2}, MessageCase{"BeyondTheSteps", 5, 1, 2},
                      MessageCase{"Negative", -1, 1, 2}),
    [](const ::testing::TestParamInfo<MessageCase>& tested) { return tested.param.name; });

TEST_F(StepsTest, HoldKeepsTheValueAStepHadWhenItBegan) {
    instance->SetBool(kHold, true, instance->SampleClock());
    EXPECT_EQ(Edge(), 2.0f);
    // Step 2's input moves on; Output stays until the next edge.
    std::span<float> step2 = instance->Samples(kFirstStep + 1);
    std::fill(step2.begin(), step2.end(), 20.0f);
    instance->RunBlock(0, 8);
    EXPECT_EQ(instance->Samples(kOutput)[7], 2.0f);
    // Hold off: Output follows the input from that frame.
    instance->SetBool(kHold, false, instance->SampleClock() + 3);
    // Hold ends at frame 3 of this block, so frame 2 is the last with the old 2 and frame 3 the
    // first with 20.
    instance->RunBlock(0, 8);
    EXPECT_EQ(instance->Samples(kOutput)[2], 2.0f);
    EXPECT_EQ(instance->Samples(kOutput)[3], 20.0f);
}

TEST_F(StepsTest, StaticInputsMakeOutputStaticAndTheModuleAsksToSleep) {
    instance->SendPinChange(kClock, StatusStatic, 0, instance->SampleClock());
    instance->RunBlock(0, 64);
    const auto statuses = instance->RequestsWithCode(HostSetPinStatus);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].index, kOutput);
    EXPECT_EQ(statuses[0].value, StatusStatic);
    EXPECT_EQ(instance->RequestsWithCode(HostSleep).size(), 1u);
}

TEST_F(StepsTest, AStreamingStepKeepsOutputStreamingUnlessHeld) {
    // This is step 3, while the sequence still stands on step 1: a streaming step counts even when
    // it is not the one playing.
    instance->SendPinChange(kFirstStep + 2, StatusStreaming, 0, instance->SampleClock());
    instance->SendPinChange(kHold, StatusStatic, 1, instance->SampleClock() + 10);
    instance->RunBlock(0, 64);
    instance->RunBlock(0, 64);
    const auto statuses = instance->RequestsWithCode(HostSetPinStatus);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].value, StatusStreaming);
    EXPECT_EQ(statuses[1].value, StatusStatic);
    // Both pin changes fall into the first block, at frames 0 and 10. Output must turn static
    // exactly where Hold comes on, although step 3 goes on streaming.
    EXPECT_EQ(statuses[1].Time(), statuses[0].Time() + 10);
    EXPECT_EQ(instance->RequestsWithCode(HostSleep).size(), 1u);
}

}  // namespace
