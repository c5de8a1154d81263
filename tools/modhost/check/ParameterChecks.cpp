// Every input and parameter pin given values of its datatype from the whole
// range: any bit pattern of a float, NaN and infinities among them, the
// largest and smallest numbers, negative numbers, choice indices and texts
// far beyond what the descriptions offer; audio inputs with samples of the
// same kind. The instance must keep running and close.
#include <string>
#include <vector>

#include "CheckCase.h"
#include "CheckContext.h"
#include "Plan.h"

namespace modhost::check {

namespace {

constexpr int32_t kSegments = 40;
constexpr int32_t kMaxSegmentFrames = 2000;

void CheckParameterFuzz(CheckContext& context) {
    auto instance = context.NewInstance();
    Plan plan = RandomPlan(context, *instance, kSegments, kMaxSegmentFrames, ValueRange::Extreme);
    // Every pin gets at least one value at the start, and an ordinary one at
    // the end, as when a patch is restored after a wild session: a resume
    // far ahead first brings every change still due to the clock, so the
    // ordinary values are the last ones.
    Segment calm;
    calm.frames = 64;
    calm.resume_jump = 4 * kMaxSegmentFrames;
    for (const sehost::PinInfo& pin : instance->Pins()) {
        if (!IsChangeable(pin)) continue;
        plan.segments.front().changes.push_back(RandomChange(context, pin, ValueRange::Extreme));
        PlannedChange change = RandomChange(context, pin, ValueRange::Ordinary);
        if (change.text) change.text = "";
        calm.changes.push_back(change);
    }
    plan.segments.push_back(calm);
    for (std::vector<float>& input : plan.inputs)
        if (!input.empty()) input.resize(static_cast<size_t>(plan.TotalFrames()), 0.0f);
    RunPlan(*instance, plan, context.Rng().Split());
    instance->RunBlock(0, 64);
    CloseExpectingOne(*instance);
}

}  // namespace

void AddParameterChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"parameter-fuzz",
                      "random values for every input and parameter pin by datatype (NaN, "
                      "infinities, extremes and negative numbers included) and such samples on "
                      "the audio inputs: the instance keeps running and closes",
                      &CheckParameterFuzz});
}

}  // namespace modhost::check
