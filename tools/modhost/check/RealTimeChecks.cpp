// Real-time safety: once the pin changes are handled, block processing takes
// no heap memory and touches no file. The instance is set up, runs a round
// of blocks to settle (a module may prepare on its first blocks), then the
// same round again under the watch (ModuleWatch.h). Both block routines a
// module may choose are covered: with its audio inputs streaming and with
// them static.
#include <algorithm>
#include <string>
#include <vector>

#include "CheckCase.h"
#include "CheckContext.h"
#include "ModuleWatch.h"
#include "Plan.h"

namespace modhost::check {

namespace {

constexpr int32_t kBlocksPerRound = 48;
constexpr int32_t kMaxBlock = 4096;

struct QuietRound {
    std::string inputs;  // "streaming" or "static"
    int32_t blocks = 0;
    int64_t frames = 0;
    WatchCounts counts;
    std::string last_file_call;
};

struct Block {
    int32_t offset;
    int32_t frames;
};

QuietRound MeasureQuietRound(CheckContext& context, int32_t input_status) {
    Random& random = context.Rng();
    auto instance = context.NewInstance();
    instance->SetSampleClock(random.Below(1u << 30));
    instance->SetBlockSize(random.Between(1, 4096));
    instance->Open();
    const uint32_t now = instance->SampleClock();
    for (const sehost::PinInfo& pin : instance->Pins()) {
        if (!IsChangeable(pin)) continue;
        PlannedChange change = RandomChange(context, pin, ValueRange::Ordinary);
        if (pin.datatype == DatatypeAudio) change.status = input_status;
        if (change.text)
            instance->SetText(pin.index, *change.text, now, change.value, change.status);
        else
            instance->SendPinChange(pin.index, change.status, change.value, now);
    }

    std::vector<Block> round;
    int64_t frames = 0;
    for (int32_t index = 0; index < kBlocksPerRound; ++index) {
        const int32_t size = random.Percent(30) ? random.Between(1, 32) : random.Between(1, kMaxBlock);
        round.push_back({static_cast<int32_t>(random.Below(static_cast<uint32_t>(kMaxBlock - size + 1))), size});
        frames += size;
    }
    // Input samples for both rounds, written into the sample blocks before
    // each call; nothing is allocated while the watch counts.
    std::vector<std::vector<float>> signals(instance->Pins().size());
    for (const sehost::PinInfo& pin : instance->Pins())
        if (pin.direction == DirectionInput && pin.datatype == DatatypeAudio)
            signals[static_cast<size_t>(pin.index)] =
                RandomSignal(random, static_cast<int32_t>(2 * frames), ValueRange::Ordinary);

    size_t produced = 0;
    auto run_round = [&] {
        for (const Block& block : round) {
            for (size_t pin = 0; pin < signals.size(); ++pin) {
                if (signals[pin].empty()) continue;
                std::copy_n(signals[pin].begin() + static_cast<std::ptrdiff_t>(produced), block.frames,
                            instance->Samples(static_cast<int32_t>(pin)).begin() + block.offset);
            }
            instance->RunBlock(block.offset, block.frames);
            produced += static_cast<size_t>(block.frames);
        }
    };
    run_round();
    if (instance->IsIdle() != 1)
        Fail("the set-up's pin changes, all due at the first frame, are still queued after " +
             std::to_string(kBlocksPerRound) + " blocks (RequestIsIdle answered 0)");
    // The host's log keeps its capacity, so logging the same requests again
    // takes no memory of the host's either.
    instance->ClearRequests();
    const WatchCounts before = WatchTotals();
    run_round();
    QuietRound measured;
    measured.counts = WatchTotals() - before;
    measured.last_file_call = LastFileCall();
    measured.inputs = input_status == StatusStreaming ? "streaming" : "static";
    measured.blocks = kBlocksPerRound;
    measured.frames = frames;
    instance->Close();
    return measured;
}

std::string During(const QuietRound& round) {
    return "during " + std::to_string(round.blocks) + " blocks (" + std::to_string(round.frames) +
           " frames) with no pin change to handle, inputs " + round.inputs;
}

template <class Verdict>
void CheckQuietRounds(CheckContext& context, Verdict verdict) {
    context.Library();
    if (const std::string why = WatchUnavailable(); !why.empty()) Skip(why);
    for (const int32_t status : {StatusStreaming, StatusStatic}) verdict(MeasureQuietRound(context, status));
}

void CheckNoAllocation(CheckContext& context) {
    CheckQuietRounds(context, [](const QuietRound& round) {
        if (round.counts.allocations > 0)
            Fail(std::to_string(round.counts.allocations) + " heap allocations " + During(round));
    });
}

void CheckNoFileAccess(CheckContext& context) {
    CheckQuietRounds(context, [](const QuietRound& round) {
        if (round.counts.file_calls > 0)
            Fail(std::to_string(round.counts.file_calls) + " file calls " + During(round) +
                 "; the last: " + round.last_file_call);
    });
}

}  // namespace

void AddRealTimeChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"realtime-allocation",
                      "no heap allocation during blocks in which no pin change is handled, with "
                      "the inputs streaming and static",
                      &CheckNoAllocation});
    checks.push_back({"realtime-file-access",
                      "no file access during blocks in which no pin change is handled, with the "
                      "inputs streaming and static",
                      &CheckNoFileAccess});
}

}  // namespace modhost::check
