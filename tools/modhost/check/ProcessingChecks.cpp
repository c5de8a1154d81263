// Block processing under a host's whole range of requests: block sizes of 1
// to 4096 frames at any offset, sample rates and block-size settings, events
// at random future times (equal stamps among them), resumes that leave
// events stale; and Output that does not depend on how the frames were split.
#include <bit>
#include <string>

#include "CheckCase.h"
#include "CheckContext.h"
#include "Plan.h"

namespace modhost::check {

namespace {

constexpr int32_t kSegments = 24;
constexpr int32_t kMaxSegmentFrames = 6000;

void CheckRandomBlocks(CheckContext& context) {
    auto instance = context.NewInstance();
    const Plan plan = RandomPlan(context, *instance, kSegments, kMaxSegmentFrames, ValueRange::Ordinary);
    PlanRunOptions options;
    options.check_idle = true;
    RunPlan(*instance, plan, context.Rng().Split(), options);
    CloseExpectingOne(*instance);
}

void CheckSplitInvariance(CheckContext& context) {
    auto first = context.NewInstance();
    auto second = context.NewInstance();
    const Plan plan = RandomPlan(context, *first, kSegments, kMaxSegmentFrames, ValueRange::Ordinary);
    // Neither instance closes before both have run: a save at close must not
    // change what the other one loads.
    const Outputs one_way = RunPlan(*first, plan, context.Rng().Split());
    const Outputs other_way = RunPlan(*second, plan, context.Rng().Split());
    for (size_t pin = 0; pin < one_way.size(); ++pin) {
        const std::vector<float>& a = one_way[pin];
        const std::vector<float>& b = other_way[pin];
        for (size_t frame = 0; frame < a.size() && frame < b.size(); ++frame) {
            if (std::bit_cast<uint32_t>(a[frame]) != std::bit_cast<uint32_t>(b[frame]))
                Fail("output pin " + std::to_string(pin) + " depends on the block split, at " +
                     DescribeDifference(frame, b[frame], a[frame]));
        }
    }
}

}  // namespace

void AddProcessingChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"processing-random-blocks",
                      "blocks of 1 to 4096 frames at any offset, random sample rates and block "
                      "sizes, events at random future times (equal stamps included), resumes "
                      "with stale events: Output is written only inside each block, inputs "
                      "stay untouched, the idle answer follows the events due",
                      &CheckRandomBlocks});
    checks.push_back({"processing-split-invariance",
                      "the same input and events, split into blocks two ways, give the same "
                      "Output bit for bit",
                      &CheckSplitInvariance});
}

}  // namespace modhost::check
