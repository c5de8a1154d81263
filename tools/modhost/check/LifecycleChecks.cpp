// An instance's life: opened with as many pins as a host counts, run and
// closed; closing releases what it took; many instances live side by side.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CheckCase.h"
#include "CheckContext.h"
#include "ModuleWatch.h"
#include "Plan.h"

namespace modhost::check {

namespace {

// The description of "lifecycle-many-instances" spells this number out, so the two change
// together.
constexpr int32_t kManyInstances = 1000;
// Multiplies a steady leak: one block lost per cycle shows up as 20 in the report.
constexpr int kCloseCycles = 20;

// A short plan whose pin changes go only to the pins the host counts.
Plan ShortPlan(CheckContext& context, const sehost::HostedInstance& instance, int32_t pin_count) {
    Plan plan = RandomPlan(context, instance, 4, 2000, ValueRange::Ordinary);
    // With a pin_count of 3, changes to pins 0, 1 and 2 stay and those to pin 3 and above go. A
    // segment that loses all its changes stays in the plan, so a count of 0 still gives something
    // to run.
    for (Segment& segment : plan.segments)
        std::erase_if(segment.changes,
                      [pin_count](const PlannedChange& change) { return change.pin >= pin_count; });
    return plan;
}

void CheckPinCounts(CheckContext& context) {
    // As described, or the count of --pin-count.
    const int32_t usual = context.NewInstance()->PinCount();
    // The set drops duplicates and sorts. A usual count of 8 gives 0, 4, 7, 8, 9 and 15; a usual
    // count of 1 gives only 0, 1, 2 and 8. The max keeps a usual count of 0 from yielding -1.
    std::set<int32_t> counts{usual, 0, usual / 2, std::max(usual - 1, 0), usual + 1, usual + 7};
    for (const int32_t count : counts) {
        auto instance = context.NewInstance();
        instance->SetPinCount(count);
        const Plan plan = ShortPlan(context, *instance, count);
        RunPlan(*instance, plan, context.Rng().Split());
        CloseExpectingOne(*instance);
    }
}

void CheckCloseReleases(CheckContext& context) {
    // Called for its effect alone: on Windows the watch reports itself unavailable until the
    // module library has been attached to it, so the library has to be there before the question
    // is asked.
    context.Library();
    if (const std::string why = WatchUnavailable(); !why.empty()) Skip(why);
    // Instance and plan are both destroyed when the lambda returns. That matters on Linux, where
    // the host's own allocations are counted too and must balance within a cycle.
    auto cycle = [&context] {
        auto instance = context.NewInstance();
        const Plan plan = ShortPlan(context, *instance, static_cast<int32_t>(instance->Pins().size()));
        RunPlan(*instance, plan, context.Rng().Split());
        CloseExpectingOne(*instance);
    };
    // The first cycle may set up what lives as long as the library.
    cycle();
    const WatchCounts before = WatchTotals();
    for (int round = 0; round < kCloseCycles; ++round) cycle();
    const WatchCounts change = WatchTotals() - before;
    // With 520 allocations and 500 releases between the readings, 20 blocks were kept, one per
    // cycle. A negative result, more releases than allocations, fails as well.
    const int64_t kept = change.allocations - change.releases;
    if (kept != 0)
        Fail(std::to_string(kCloseCycles) + " instances, each opened, run and closed, left " +
             std::to_string(kept) + " heap blocks unreleased");
}

void CheckManyInstances(CheckContext& context) {
    std::vector<std::unique_ptr<sehost::HostedInstance>> instances;
    std::set<const ModuleRecord*> records;
    for (int32_t index = 0; index < kManyInstances; ++index) {
        instances.push_back(context.NewInstance());
        // The set refuses an address it already holds. As the vector keeps all earlier instances
        // alive, a repeated address cannot be a released record used again.
        if (!records.insert(instances.back()->Record()).second)
            Fail("instance " + std::to_string(index) + " got the record of a living instance");
    }
    Random& random = context.Rng();
    for (auto& instance : instances) {
        instance->SetSampleClock(random.Below(1u << 20));
        instance->Open();
        for (const sehost::PinInfo& pin : instance->Pins()) {
            // Text pins are left out here, along with pins that cannot be changed.
            if (!IsChangeable(pin) || pin.datatype == DatatypeText) continue;
            const PlannedChange change = RandomChange(context, pin, ValueRange::Ordinary);
            instance->SendPinChange(pin.index, change.status, change.value, instance->SampleClock());
        }
        // Adding 1 keeps the block at least one frame long when the draw is 0.
        instance->RunBlock(0, 1 + static_cast<int32_t>(random.Below(256)));
    }
    // A second round, after all instances have opened and run: state shared between them would by
    // now have been touched by the others. Closing waits for a round of its own for the same
    // reason.
    for (auto& instance : instances) instance->RunBlock(0, 64);
    for (auto& instance : instances) CloseExpectingOne(*instance);
}

}  // namespace

void AddLifecycleChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"lifecycle-pin-counts",
                      "instances open, run and close with the usual pin count (as described, or "
                      "--pin-count), with fewer pins (none included) and with more",
                      &CheckPinCounts});
    checks.push_back({"lifecycle-close",
                      "RequestClose answers 1 and the instance releases every heap block it took",
                      &CheckCloseReleases});
    checks.push_back({"lifecycle-many-instances",
                      "1000 instances are created side by side with distinct records, opened, "
                      "run and closed",
                      &CheckManyInstances});
}

}  // namespace modhost::check
