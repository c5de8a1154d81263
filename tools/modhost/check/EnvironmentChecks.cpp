// The module in a host whose thread calls it with its own floating-point
// state, as real hosts do: flush-to-zero, directed rounding, unmasked
// exceptions, the x87 unit at 53 bits; and on 32-bit Windows with the stack
// only 4-byte aligned. A random run of blocks, pin changes and data-file
// loads and saves, with input samples that include subnormals, NaNs and
// infinities, gives the same Output and leaves the same files as in the
// standard state, no call ends the process, and every call hands the host's
// state back, also for the length of each callback.
#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CheckCase.h"
#include "CheckContext.h"
#include "DirectorySnapshot.h"
#include "Plan.h"
#include "host/CallConditions.h"

namespace modhost::check {

namespace {

constexpr int32_t kSegments = 16;
constexpr int32_t kMaxSegmentFrames = 4000;

struct Environment {
    const char* name;
    const char* description;  // one sentence: what a pass proves
    sehost::CallConditions conditions;
    bool stack_offsets = false;  // runs under stack offsets 4, 8 and 12 in turn
};

#define SE_SAME_AS_STANDARD                                                            \
    ": random blocks, pin changes, loads and saves, with subnormal, NaN and infinite " \
    "input samples, give the Output and the files of the standard state bit for bit, " \
    "end no process, and every call hands the host's state back"

const Environment kEnvironments[] = {
    {"environment-flush-to-zero",
     "called with MXCSR 0x9FC0 (flush-to-zero, denormals-are-zero)" SE_SAME_AS_STANDARD,
     {{0x9FC0, 0x037F}, 0}},
    {"environment-round-down", "called with MXCSR 0x3F80 (rounding down)" SE_SAME_AS_STANDARD,
     {{0x3F80, 0x037F}, 0}},
    {"environment-round-up", "called with MXCSR 0x5F80 (rounding up)" SE_SAME_AS_STANDARD,
     {{0x5F80, 0x037F}, 0}},
    {"environment-round-toward-zero",
     "called with MXCSR 0x7F80 (rounding toward zero)" SE_SAME_AS_STANDARD,
     {{0x7F80, 0x037F}, 0}},
    {"environment-invalid-unmasked",
     "called with MXCSR 0x1F00 (the invalid-operation exception unmasked)" SE_SAME_AS_STANDARD,
     {{0x1F00, 0x037F}, 0}},
    {"environment-sse-exceptions-unmasked",
     "called with MXCSR 0x0000 (every SSE exception unmasked)" SE_SAME_AS_STANDARD,
     {{0x0000, 0x037F}, 0}},
    {"environment-x87-double-unmasked",
     "called with x87 control word 0x0240 (53-bit precision, every x87 exception unmasked)"
     SE_SAME_AS_STANDARD,
     {{0x1F80, 0x0240}, 0}},
    {"environment-stack-4-byte-aligned",
     "called, on 32-bit Windows, with the stack 4, 8 or 12 bytes off a 16-byte "
     "boundary" SE_SAME_AS_STANDARD,
     {{0x1F80, 0x037F}, 0},
     true},
};

#undef SE_SAME_AS_STANDARD

// Samples whose results depend on the floating-point state: subnormals
// (odd ones round differently), signalling and quiet NaNs, infinities, the
// extremes, and decimals without an exact binary form. Each follows a zero,
// so that a trigger input sees it as a rising edge.
const uint32_t kTouchstones[] = {
    0x00000001, 0x80000001, 0x00000003, 0x007FFFFF, 0x807FFFFF, 0x7F800001, 0xFF800001,
    0x7FA00001, 0x7FC00000, 0xFFC00000, 0x7F800000, 0xFF800000, 0x7F7FFFFF, 0xFF7FFFFF,
    0x00800000, 0x3DCCCCCD, 0x3EAAAAAB, 0x4F000000, 0xCF000000, 0x3F800001,
};

std::vector<float> WithTouchstones(std::vector<float> signal) {
    size_t frame = 0;
    for (const uint32_t bits : kTouchstones) {
        for (const float sample : {0.0f, std::bit_cast<float>(bits), std::bit_cast<float>(bits)}) {
            if (frame < signal.size()) signal[frame++] = sample;
        }
    }
    return signal;
}

using Files = DirectorySnapshot;

void Restore(const std::filesystem::path& directory, const Files& files) {
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        std::filesystem::remove_all(entry.path());
    for (const auto& [name, state] : files) {
        std::ofstream out(directory / name, std::ios::binary);
        if (state.contents) out << *state.contents;
    }
}

struct Result {
    Outputs outputs;
    Files files;
};

// One instance runs the plan under `conditions` and is closed; the host's
// own work stays in the standard state.
Result RunUnder(CheckContext& context, const Plan& plan, const Random& split,
                const sehost::CallConditions& conditions) {
    sehost::SetCallConditions(conditions);
    auto instance = context.NewInstance();
    Result result;
    result.outputs = RunPlan(*instance, plan, split);
    instance->Close();
    sehost::SetCallConditions({});
    result.files = TakeSnapshot(context.Directory().string());
    return result;
}

void FailOnFindings() {
    const sehost::CallStateFindings& findings = sehost::ThisThreadFindings();
    if (findings.changed_on_return != 0)
        Fail(std::to_string(findings.changed_on_return) + " of " + std::to_string(findings.calls) +
             " calls did not hand the host's state back: " + findings.first);
    if (findings.callbacks_in_other_state != 0)
        Fail(std::to_string(findings.callbacks_in_other_state) +
             " callbacks came without the host's own state: " + findings.first);
}

void CheckEnvironment(CheckContext& context, const Environment& environment) {
    // Ordinary pin changes, so that data files are written and read in the
    // check's directory; input samples of any kind, the touchstones first.
    Plan plan;
    {
        auto probe = context.NewInstance();
        plan = RandomPlan(context, *probe, kSegments, kMaxSegmentFrames, ValueRange::Ordinary);
        for (const sehost::PinInfo& pin : probe->Pins()) {
            auto& input = plan.inputs[static_cast<size_t>(pin.index)];
            if (!input.empty())
                input = WithTouchstones(RandomSignal(context.Rng(), plan.TotalFrames(), ValueRange::Extreme));
        }
        probe->Close();
    }
    const Random split = context.Rng().Split();
    const std::filesystem::path& directory = context.Directory();

    // A first run leaves the files that the runs compared load.
    Restore(directory, {});
    const Files saved = RunUnder(context, plan, split, {}).files;
    const Result standard = RunUnder(context, plan, split, {});

    sehost::ResetFindings();
    sehost::CallConditions conditions = environment.conditions;
    std::vector<uint32_t> offsets{conditions.stack_offset};
    if (environment.stack_offsets) offsets = {4, 8, 12};
    for (const uint32_t offset : offsets) {
        conditions.stack_offset = offset;
        Restore(directory, saved);
        const Result hosted = RunUnder(context, plan, split, conditions);
        FailOnFindings();
        const std::string where = offset != 0 ? " (stack offset " + std::to_string(offset) + ")" : "";
        for (size_t pin = 0; pin < standard.outputs.size(); ++pin) {
            const std::vector<float>& expected = standard.outputs[pin];
            const std::vector<float>& seen = hosted.outputs[pin];
            for (size_t frame = 0; frame < expected.size() && frame < seen.size(); ++frame) {
                if (std::bit_cast<uint32_t>(seen[frame]) != std::bit_cast<uint32_t>(expected[frame]))
                    Fail("output pin " + std::to_string(pin) + " differs from the standard state's" +
                         where + ", at " + DescribeDifference(frame, seen[frame], expected[frame]));
            }
        }
        for (const FileComparison& file :
             Compare(standard.files, hosted.files, [](const std::string&) { return true; })) {
            if (!file.Same())
                Fail("the file " + file.name + " left at close differs from the standard state's" + where);
        }
    }
}

template <size_t Index>
void RunEnvironment(CheckContext& context) {
    CheckEnvironment(context, kEnvironments[Index]);
}

template <size_t Index>
void AddOne(std::vector<CheckCase>& checks) {
    const Environment& environment = kEnvironments[Index];
    // Only a 32-bit Windows build can call with the stack off its boundary.
    if (environment.stack_offsets && !sehost::StackOffsetsHonoured()) return;
    checks.push_back({environment.name, environment.description, &RunEnvironment<Index>});
}

template <size_t... Index>
void AddAll(std::vector<CheckCase>& checks, std::index_sequence<Index...>) {
    (AddOne<Index>(checks), ...);
}

}  // namespace

void AddEnvironmentChecks(std::vector<CheckCase>& checks) {
    AddAll(checks, std::make_index_sequence<std::size(kEnvironments)>());
}

}  // namespace modhost::check
