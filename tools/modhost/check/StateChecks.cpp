// The state a module keeps in a data file: run, close, reopen with the same
// file name, and the queue's Output goes on as if the instance had never
// been closed. An uninterrupted instance, given the same input with a data
// file of its own, shows what the Output must be.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CheckCase.h"
#include "CheckContext.h"
#include "Plan.h"

namespace modhost::check {

namespace {

// Frames of silence around the cut: no trigger is pending across it, and
// the reopened instance shows the value it loaded before anything moves.
constexpr int32_t kGapFrames = 64;

// A text input whose extra text is a file extension names a data file.
const sehost::PinInfo* DataFilePin(const sehost::HostedInstance& instance) {
    for (const sehost::PinInfo& pin : instance.Pins())
        if (pin.datatype == DatatypeText && pin.direction == DirectionInput && IsFileExtension(pin.extra_text))
            return &pin;
    return nullptr;
}

// The values a patch restores at the start: the data file's name, the
// defaults of choices and switches, a random setting of each number.
std::vector<PlannedChange> StartValues(const sehost::HostedInstance& instance,
                                       const sehost::PinInfo& file_pin, const std::string& file_name,
                                       const std::vector<int32_t>& numbers) {
    std::vector<PlannedChange> changes;
    for (const sehost::PinInfo& pin : instance.Pins()) {
        if (!IsChangeable(pin)) continue;
        PlannedChange change;
        change.pin = pin.index;
        switch (pin.datatype) {
            case DatatypeAudio: change.status = StatusStreaming; break;
            case DatatypeText:
                change.text = pin.index == file_pin.index ? file_name : pin.default_text.value_or("");
                break;
            case DatatypeFloat:
                change.value = std::bit_cast<int32_t>(static_cast<float>(numbers[static_cast<size_t>(pin.index)]));
                break;
            default:
                change.value = std::atoi(pin.default_text.value_or("0").c_str());
                break;
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

Plan OneSegment(const Plan& base, std::vector<PlannedChange> changes, int32_t from, int32_t frames) {
    Plan plan;
    plan.sample_rate = base.sample_rate;
    plan.block_size = base.block_size;
    plan.start_clock = base.start_clock;
    plan.segments.push_back(Segment{frames, std::nullopt, std::move(changes)});
    for (const std::vector<float>& input : base.inputs) {
        if (input.empty())
            plan.inputs.emplace_back();
        else
            plan.inputs.emplace_back(input.begin() + from, input.begin() + from + frames);
    }
    return plan;
}

void CheckRoundTrip(CheckContext& context) {
    auto reference = context.NewInstance();
    const sehost::PinInfo* file_pin = DataFilePin(*reference);
    if (file_pin == nullptr) Skip("no text input names a data file (an extra text that is a file extension)");
    // A pin at or beyond the host's pin count is not there for the module,
    // so nothing would name the data file.
    if (file_pin->index >= reference->PinCount())
        Skip("the text input that names the data file, pin " + std::to_string(file_pin->index) + " \"" +
             file_pin->name.value_or("") + "\", is left out by the pin count " +
             std::to_string(reference->PinCount()));
    const std::string extension = *file_pin->extra_text;
    const std::string kept_file = context.FileName("state." + extension);
    const std::string reference_file = context.FileName("reference." + extension);

    Random& random = context.Rng();
    std::vector<int32_t> numbers(reference->Pins().size());
    for (int32_t& number : numbers) number = random.Between(1, 16);
    const int32_t before_cut = random.Between(2000, 20000);
    const int32_t after_cut = random.Between(2000, 20000);
    const int32_t total = before_cut + kGapFrames + kGapFrames + after_cut;

    // Input samples are multiples of 0.25, which a data file in decimal text
    // keeps exactly.
    Plan whole;
    whole.block_size = random.Between(1, 4096);
    whole.start_clock = random.Below(1u << 30);
    for (const sehost::PinInfo& pin : reference->Pins()) {
        whole.inputs.emplace_back();
        if (pin.direction != DirectionInput || pin.datatype != DatatypeAudio) continue;
        whole.inputs.back() = RandomSignal(random, total, ValueRange::Ordinary);
        std::fill_n(whole.inputs.back().begin() + before_cut, 2 * kGapFrames, 0.0f);
    }

    const Outputs expected = RunPlan(
        *reference,
        OneSegment(whole, StartValues(*reference, *file_pin, reference_file, numbers), 0, total),
        context.Rng().Split());

    auto before = context.NewInstance();
    const Outputs first_part = RunPlan(
        *before,
        OneSegment(whole, StartValues(*before, *file_pin, kept_file, numbers), 0, before_cut + kGapFrames),
        context.Rng().Split());
    before->Close();
    if (!std::filesystem::exists(kept_file)) Fail("closing the instance saved no data file " + kept_file);

    auto after = context.NewInstance();
    const Outputs second_part = RunPlan(
        *after,
        OneSegment(whole, StartValues(*after, *file_pin, kept_file, numbers), before_cut + kGapFrames,
                   kGapFrames + after_cut),
        context.Rng().Split());

    for (size_t pin = 0; pin < expected.size(); ++pin) {
        for (size_t frame = 0; frame < first_part[pin].size(); ++frame) {
            if (std::bit_cast<uint32_t>(first_part[pin][frame]) != std::bit_cast<uint32_t>(expected[pin][frame]))
                Fail("two instances given the same input differ before any reload: output pin " +
                     std::to_string(pin) + ", " + DescribeDifference(frame, first_part[pin][frame], expected[pin][frame]));
        }
        const size_t offset = first_part[pin].size();
        for (size_t frame = 0; frame < second_part[pin].size(); ++frame) {
            const float seen = second_part[pin][frame];
            const float wanted = expected[pin][offset + frame];
            if (std::bit_cast<uint32_t>(seen) != std::bit_cast<uint32_t>(wanted))
                Fail("reopened with the same data file, output pin " + std::to_string(pin) +
                     " does not go on where it stopped, at " + DescribeDifference(frame, seen, wanted) +
                     " (" + std::to_string(before_cut + kGapFrames) + " frames before the close)");
        }
    }
}

}  // namespace

void AddStateChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"state-round-trip",
                      "a module whose text input names a data file, run, closed and reopened "
                      "with the same name, goes on with the Output of an instance that was never "
                      "closed",
                      &CheckRoundTrip});
}

}  // namespace modhost::check
