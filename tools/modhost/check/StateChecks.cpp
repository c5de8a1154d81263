// The state a module keeps in a data file: run, close, reopen with the same
// file name, and the queue's Output goes on as if the instance had never
// been closed. An uninterrupted instance, given the same input with a data
// file of its own, shows what the Output must be. The same with a relative
// name while the host moves its working directory: the file stays in the
// folder the name was given in.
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

// A run cut in two by a close: the pin that names the data file, the input
// of the whole run with silence around the cut, and the Output of an
// instance that ran it all without a close.
struct RoundTrip {
    sehost::PinInfo file_pin;
    std::string extension;
    std::vector<int32_t> numbers;  // each number pin's setting, by pin index
    int32_t before_cut = 0;        // frames before the silence around the cut
    int32_t after_cut = 0;         // frames after it
    Plan whole;
    Outputs expected;

    // The first instance's part: the start values with `file_name`, up to the cut.
    Plan FirstPart(const sehost::HostedInstance& instance, const std::string& file_name) const {
        return OneSegment(whole, StartValues(instance, file_pin, file_name, numbers), 0, before_cut + kGapFrames);
    }
    // The reopened instance's part from the cut: the start values with
    // `file_name`, the silence after the cut, and when `with_rest`, the rest.
    Plan SecondPart(const sehost::HostedInstance& instance, const std::string& file_name,
                    bool with_rest = true) const {
        return OneSegment(whole, StartValues(instance, file_pin, file_name, numbers), before_cut + kGapFrames,
                          kGapFrames + (with_rest ? after_cut : 0));
    }
    // The frames after the silence that follows the cut, without changes.
    Plan Rest() const { return OneSegment(whole, {}, before_cut + 2 * kGapFrames, after_cut); }

    // Fails unless the first part shows what the uninterrupted instance
    // showed, and the second goes on from there; `reopened` says how the
    // second instance was reopened, for the report.
    void RequireGoesOn(const Outputs& first_part, const Outputs& second_part,
                       const std::string& reopened) const {
        for (size_t pin = 0; pin < expected.size(); ++pin) {
            for (size_t frame = 0; frame < first_part[pin].size(); ++frame) {
                if (std::bit_cast<uint32_t>(first_part[pin][frame]) != std::bit_cast<uint32_t>(expected[pin][frame]))
                    Fail("two instances given the same input differ before any reload: output pin " +
                         std::to_string(pin) + ", " +
                         DescribeDifference(frame, first_part[pin][frame], expected[pin][frame]));
            }
            const size_t offset = first_part[pin].size();
            for (size_t frame = 0; frame < second_part[pin].size(); ++frame) {
                const float seen = second_part[pin][frame];
                const float wanted = expected[pin][offset + frame];
                if (std::bit_cast<uint32_t>(seen) != std::bit_cast<uint32_t>(wanted))
                    Fail(reopened + ", output pin " + std::to_string(pin) +
                         " does not go on where it stopped, at " + DescribeDifference(frame, seen, wanted) +
                         " (" + std::to_string(before_cut + kGapFrames) + " frames before the close)");
            }
        }
    }
};

// The cut's plan and the uninterrupted Output, or a skip when no pin the
// host counts names a data file.
RoundTrip PrepareRoundTrip(CheckContext& context) {
    auto reference = context.NewInstance();
    const sehost::PinInfo* file_pin = DataFilePin(*reference);
    if (file_pin == nullptr) Skip("no text input names a data file (an extra text that is a file extension)");
    // A pin at or beyond the host's pin count is not there for the module,
    // so nothing would name the data file.
    if (file_pin->index >= reference->PinCount())
        Skip("the text input that names the data file, pin " + std::to_string(file_pin->index) + " \"" +
             file_pin->name.value_or("") + "\", is left out by the pin count " +
             std::to_string(reference->PinCount()));
    RoundTrip trip;
    trip.file_pin = *file_pin;
    trip.extension = *file_pin->extra_text;

    Random& random = context.Rng();
    trip.numbers.resize(reference->Pins().size());
    for (int32_t& number : trip.numbers) number = random.Between(1, 16);
    trip.before_cut = random.Between(2000, 20000);
    trip.after_cut = random.Between(2000, 20000);
    const int32_t total = trip.before_cut + kGapFrames + kGapFrames + trip.after_cut;

    // Input samples are multiples of 0.25, which a data file in decimal text
    // keeps exactly.
    trip.whole.block_size = random.Between(1, 4096);
    trip.whole.start_clock = random.Below(1u << 30);
    for (const sehost::PinInfo& pin : reference->Pins()) {
        trip.whole.inputs.emplace_back();
        if (pin.direction != DirectionInput || pin.datatype != DatatypeAudio) continue;
        trip.whole.inputs.back() = RandomSignal(random, total, ValueRange::Ordinary);
        std::fill_n(trip.whole.inputs.back().begin() + trip.before_cut, 2 * kGapFrames, 0.0f);
    }

    const std::string reference_file = context.FileName("reference." + trip.extension);
    trip.expected = RunPlan(
        *reference,
        OneSegment(trip.whole, StartValues(*reference, trip.file_pin, reference_file, trip.numbers), 0, total),
        context.Rng().Split());
    return trip;
}

void CheckRoundTrip(CheckContext& context) {
    const RoundTrip trip = PrepareRoundTrip(context);
    const std::string kept_file = context.FileName("state." + trip.extension);

    auto before = context.NewInstance();
    const Outputs first_part = RunPlan(*before, trip.FirstPart(*before, kept_file), context.Rng().Split());
    before->Close();
    if (!std::filesystem::exists(kept_file)) Fail("closing the instance saved no data file " + kept_file);

    auto after = context.NewInstance();
    const Outputs second_part = RunPlan(*after, trip.SecondPart(*after, kept_file), context.Rng().Split());
    trip.RequireGoesOn(first_part, second_part, "reopened with the same data file");
}

// The host process's working directory, moved by a check and put back when
// the check ends, also by a failure.
class WorkingDirectory {
public:
    WorkingDirectory() : m_start(std::filesystem::current_path()) {}
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(m_start, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    void MoveTo(const std::filesystem::path& folder) {
        std::error_code error;
        std::filesystem::current_path(folder, error);
        if (error)
            Fail("the host could not move its working directory to " + folder.string() +
                 " (internal): " + error.message());
    }

private:
    std::filesystem::path m_start;
};

// What a folder holds, by name, eg: "state.txt, state.txt.~1f-8d0".
std::string Contents(const std::filesystem::path& folder) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names += (names.empty() ? "" : ", ") + entry.path().filename().string();
    return names;
}

// A relative name is the folder's of the moment it arrives: the instance
// gets it in one folder, the host moves to another before the close, and the
// file must be saved in the first; an instance reopened from the other folder
// with the name given in the first again must load it.
void CheckRelativeName(CheckContext& context) {
    const RoundTrip trip = PrepareRoundTrip(context);
    const std::string name = "state." + trip.extension;
    const std::filesystem::path given_in = context.Directory() / "given-here";
    const std::filesystem::path moved_to = context.Directory() / "moved-here";
    std::filesystem::create_directory(given_in);
    std::filesystem::create_directory(moved_to);
    const std::string given_file = given_in.filename().string() + "/" + name;
    const auto require_nothing_moved = [&](const std::string& when) {
        const std::string written = Contents(moved_to);
        if (!written.empty())
            Fail(when + ", the instance wrote " + written + " into " + moved_to.filename().string() +
                 "/, the working directory of the moment; the relative name " + name + " was given in " +
                 given_in.filename().string() + "/, where its file belongs");
    };

    WorkingDirectory directory;
    directory.MoveTo(given_in);
    auto before = context.NewInstance();
    const Outputs first_part = RunPlan(*before, trip.FirstPart(*before, name), context.Rng().Split());
    directory.MoveTo(moved_to);
    before->Close();
    require_nothing_moved("closed after the host moved its working directory");
    if (!std::filesystem::exists(given_in / name))
        Fail("closed after the host moved its working directory, the instance saved no data file " + given_file);

    // The name arrives in the first folder; the run goes on in the other.
    directory.MoveTo(given_in);
    auto after = context.NewInstance();
    Outputs second_part = RunPlan(*after, trip.SecondPart(*after, name, false), context.Rng().Split());
    directory.MoveTo(moved_to);
    const Outputs rest = RunPlan(*after, trip.Rest(), context.Rng().Split(), PlanRunOptions{.open = false});
    for (size_t pin = 0; pin < second_part.size(); ++pin)
        second_part[pin].insert(second_part[pin].end(), rest[pin].begin(), rest[pin].end());
    trip.RequireGoesOn(first_part, second_part,
                       "given the relative name " + name + " in " + given_in.filename().string() +
                           "/ again and run in " + moved_to.filename().string() + "/, the reopened instance");
    after->Close();
    require_nothing_moved("reopened and closed after the host moved its working directory");
}

}  // namespace

void AddStateChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"state-round-trip",
                      "a module whose text input names a data file, run, closed and reopened "
                      "with the same name, goes on with the Output of an instance that was never "
                      "closed",
                      &CheckRoundTrip});
    checks.push_back({"state-relative-name",
                      "a module given a relative data file name keeps its file in the folder that "
                      "was current when the name arrived: closed after the host's working "
                      "directory moved, it saves there and nowhere else, and an instance reopened "
                      "from elsewhere with the name given there again loads it",
                      &CheckRelativeName});
}

}  // namespace modhost::check
