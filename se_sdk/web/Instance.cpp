// An instance: the module created, described, opened, and run block by
// block with its pin changes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "se_sdk/FromChars.h"
#include "se_sdk/web/Adapter.h"

// The host's pin count, fixed when the wasm is built (0: the descriptions).
#ifndef SE_WEB_PIN_COUNT
#define SE_WEB_PIN_COUNT 0
#endif
// The ranges of float pins, se_add_module's LV2_RANGES, each a string
// followed by a comma.
#ifndef SE_WEB_RANGES
#define SE_WEB_RANGES
#endif

namespace se::web {

namespace {

// More descriptions than any module has, so that a module that never
// refuses an index cannot keep the adapter reading.
constexpr int32_t kMaxPinDescriptions = 1024;
// Pin changes kept between two process calls without allocating.
constexpr size_t kChangeRoom = 256;

// Shortens the calls to the module's request entry; the trailing float carries the sample rate and
// is 0 for every other request here.
int32_t Request(ModuleRecord* record, int32_t code, int32_t index = 0, int32_t value = 0,
                void* ptr = nullptr, float opt = 0.0f) {
    return record->request(record, code, index, value, ptr, opt);
}

// The instances, to find the one a host request comes from.
std::vector<std::pair<ModuleRecord*, Instance*>>& Registry() {
    // A handful of instances at most is expected to be searched linearly; the list is built at its
    // first use.
    static std::vector<std::pair<ModuleRecord*, Instance*>> registry;
    return registry;
}

// The callback receives only the module's record, so the registry leads from it to the instance. A
// record that is not registered gets 0, which is also the answer to calls made from within `main`,
// before Open has added the record.
intptr_t SE_CDECL HostEntry(ModuleRecord* record, int32_t code, int32_t index, int32_t value,
                            void* ptr, float) {
    for (const auto& [known, instance] : Registry()) {
        if (known == record) return instance->Answer(code, index, value, ptr);
    }
    return 0;
}

std::optional<std::string> OptionalText(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

bool IsAudioInput(const PinFacts& pin) {
    return pin.datatype == DatatypeAudio && pin.direction != DirectionOutput;
}

// A pin that gets a value at the start: an input or parameter of a kind
// modhost sets.
bool IsSettable(const PinFacts& pin) {
    return pin.datatype != DatatypeAudio && pin.direction != DirectionOutput &&
           (pin.datatype == DatatypeFloat || pin.datatype == DatatypeEnum ||
            pin.datatype == DatatypeBool || pin.datatype == DatatypeText);
}

// A pin's default value word, as modhost makes it from the default text.
int32_t DefaultWord(const PinFacts& pin) {
    const std::string text = pin.default_text.value_or("");
    switch (pin.datatype) {
        case DatatypeFloat: {
            double value = 0.0;
            se::from_chars(text.data(), text.data() + text.size(), value);
            // The event's value field is an integer, so a float travels as its bit pattern: 0.5 is
            // sent as 0x3f000000, not rounded to 0.
            return std::bit_cast<int32_t>(static_cast<float>(value));
        }
        case DatatypeEnum: {
            int32_t choice = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, choice);
            // The whole text must be a number: "2" is choice 2, while "2 poles" stops at the space
            // and is looked up as a name.
            if (error != std::errc{} || stop != end) {
                // A text that is no number is taken as a choice's name.
                const std::vector<std::string> choices = SplitChoices(pin.extra_text.value_or(""));
                const auto named = std::find(choices.begin(), choices.end(), text);
                // The name's position is the value: "saw" among sine, saw, square gives 1. A name
                // not in the list gives 0.
                choice = named != choices.end() ? static_cast<int32_t>(named - choices.begin()) : 0;
            }
            return choice;
        }
        case DatatypeBool: return text == "1" || text == "true" ? 1 : 0;
        default: return 0;
    }
}

Ranges BuiltRanges() {
    // Every range string brings its own comma, so the null pointer closes the list and an empty
    // macro still leaves a valid array of one null.
    constexpr const char* kRanges[] = {SE_WEB_RANGES nullptr};
    Ranges ranges;
    for (const char* const* range = kRanges; *range != nullptr; ++range) AddRange(*range, &ranges);
    return ranges;
}

}  // namespace

// Asks for pins 0, 1, 2 and so on until the module answers anything but 1. Both Describe and
// Instance::Open use it, so the page's description and the running instance agree on the pins.
ModulePins ReadPins(ModuleRecord* record) {
    ModulePins read;
    std::vector<PinFacts> described;
    for (int32_t index = 0; index < kMaxPinDescriptions; ++index) {
        PinDescription pin;
        // Cleared for each pin, so that a field the module does not fill reads as null or 0 and
        // not as the previous pin's.
        std::memset(&pin, 0, sizeof pin);
        if (Request(record, RequestPinDescription, index, 0, &pin) != 1) break;
        // One entry for each described pin, null for those that are not audio, so that the
        // position stays the pin's index.
        read.variables.push_back(pin.datatype == DatatypeAudio ? pin.variable : nullptr);
        described.push_back(PinFacts{index, pin.direction, pin.datatype,
                                     pin.name != nullptr ? pin.name : "", OptionalText(pin.default_text),
                                     OptionalText(pin.extra_text), pin.flags});
    }
    // The list that counts from here on is the host's, whose length can differ from that of the
    // described pins and of `variables`.
    read.pins = HostPins(described, SE_WEB_PIN_COUNT);
    read.ranges = BuiltRanges();
    return read;
}

bool IsFilePin(const PinFacts& pin) {
    return pin.datatype == DatatypeText &&
           ((pin.flags & FlagFileName) != 0 || !pin.extra_text.value_or("").empty());
}

int32_t ValueWord(const PinFacts& pin, float value) {
    switch (pin.datatype) {
        case DatatypeEnum: {
            const size_t count = SplitChoices(pin.extra_text.value_or("")).size();
            // At least one choice is assumed, so that an empty list gives a last choice of 0 and
            // the subtraction cannot wrap.
            const auto last = static_cast<float>(std::max<size_t>(count, 1) - 1);
            // With three choices, 1.5 becomes 2 and 7 is held at 2. NaN is caught first, since
            // clamp would pass it on and lround has no defined result for it.
            return std::isnan(value) ? 0 : static_cast<int32_t>(std::lround(std::clamp(value, 0.0f, last)));
        }
        case DatatypeBool: return value != 0.0f ? 1 : 0;
        default: return std::bit_cast<int32_t>(value);
    }
}

Instance* Instance::Create(float sample_rate, int32_t block_capacity) {
    // Process clamps its frames to between 1 and the capacity, which needs a capacity of at least
    // 1.
    if (block_capacity < 1) return nullptr;
    auto* instance = new (std::nothrow) Instance;
    if (instance == nullptr) return nullptr;
    if (!instance->Open(sample_rate, block_capacity)) {
        // Open fails only when `main` gave no record; nothing is registered then, and the
        // destructor returns at once.
        delete instance;
        return nullptr;
    }
    return instance;
}

// Creates the module and brings it to the point where blocks can run. No pin event is sent here:
// the start values wait for the first Process, so the page can set them in between.
bool Instance::Open(float sample_rate, int32_t block_capacity) {
    m_capacity = block_capacity;
    m_record = SeWebModuleMain(&HostEntry);
    if (m_record == nullptr) return false;
    // Registered before the first request, so that the module's host calls during the requests
    // below find this instance. Until ReadPins returns, they see a pin count of 0.
    Registry().emplace_back(m_record, this);
    Request(m_record, RequestHostFeatures, 0, HostFeatureReports);
    m_pins = ReadPins(m_record);

    const size_t count = m_pins.pins.size();
    // All the tables indexed by pin get the host's pin count; Pin and Answer check an index
    // against that count before using them.
    m_blocks.resize(count);
    m_texts.resize(count);
    m_start.assign(count, 0);
    m_start_set.assign(count, 0);
    m_output_static.assign(count, 0);
    m_held.assign(count, 0.0f);
    for (const PinFacts& pin : m_pins.pins) {
        const auto index = static_cast<size_t>(pin.index);
        if (pin.datatype == DatatypeAudio) {
            // Allocated here and never resized, because the page, the module and m_variable_writes
            // all keep the address. The samples start at 0.
            m_blocks[index].reset(new float[static_cast<size_t>(m_capacity)]());
            if (IsAudioInput(pin))
                m_inputs.push_back(AudioInput{pin.index, false, 0});
            else
                m_outputs.push_back(pin.index);
        } else if (pin.datatype == DatatypeText) {
            m_texts[index].reset(new char[kTextCapacity]());
            const std::string text = pin.default_text.value_or("");
            // A longer default is cut to 4095 bytes; the zeroed buffer supplies the terminator.
            std::memcpy(m_texts[index].get(), text.data(), std::min(text.size(), kTextCapacity - 1));
        }
    }
    m_changes.reserve(kChangeRoom);
    // The variables that audio pins' descriptions name, each with its block.
    for (size_t pin = 0; pin < m_pins.variables.size() && pin < m_blocks.size(); ++pin) {
        // The two lists can differ in length, which is why the loop stops at the shorter.
        if (m_pins.variables[pin] != nullptr && m_blocks[pin] != nullptr)
            m_variable_writes.push_back(VariableWrite{m_pins.variables[pin], m_blocks[pin].get()});
    }

    // The module learns the sample rate and the block length before it opens, so it can size its
    // state for them in RequestOpen.
    Request(m_record, RequestSetSampleRate, 0, 0, nullptr, sample_rate);
    Request(m_record, RequestSetBlockSize, 0, m_capacity);
    Request(m_record, RequestOpen);
    Request(m_record, RequestResume);
    return true;
}

void Instance::Close() {
    // Called by se_web_close and again by the destructor; the flag keeps the module from being
    // closed twice.
    if (m_record == nullptr || m_closed) return;
    m_closed = true;
    Request(m_record, RequestClose);  // the module saves what outlives it
}

Instance::~Instance() {
    if (m_record == nullptr) return;
    // Closed while still registered and while the blocks and texts exist, because the module may
    // call the host during its close.
    Close();
    auto& registry = Registry();
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [this](const auto& entry) { return entry.second == this; }),
                   registry.end());
}

// The range check behind the page's calls: null for a negative index or one past the last pin.
const PinFacts* Instance::Pin(int32_t pin) const {
    if (pin < 0 || static_cast<size_t>(pin) >= m_pins.pins.size()) return nullptr;
    return &m_pins.pins[static_cast<size_t>(pin)];
}

float* Instance::Samples(int32_t pin) {
    const PinFacts* facts = Pin(pin);
    return facts != nullptr && facts->datatype == DatatypeAudio ? m_blocks[static_cast<size_t>(pin)].get()
                                                                 : nullptr;
}

// Holds a change until the next Process. The pin must exist, which Connect, SetValue and SetText
// check first.
void Instance::Queue(int32_t offset, int32_t pin, int32_t status, int32_t value) {
    // A negative offset counts as frame 0, so a change is never stamped earlier than the clock.
    offset = std::max(offset, 0);
    if (!m_started && offset == 0 && Pin(pin)->datatype != DatatypeAudio) {
        // A value for the start, sent in its place there.
        m_start[static_cast<size_t>(pin)] = value;
        // Marks the value as set, since a value word of 0 is valid and could not be told from a
        // pin left at its default. Setting the pin again before the start replaces the value.
        m_start_set[static_cast<size_t>(pin)] = 1;
        return;
    }
    m_changes.push_back(Change{offset, pin, status, value});
}

// Only audio inputs are in m_inputs, so any other pin is refused without a further check.
bool Instance::Connect(int32_t pin, bool connected, int32_t offset) {
    for (AudioInput& input : m_inputs) {
        if (input.pin != pin) continue;
        // Takes effect in the flag at once, while the module hears of it at the change's frame;
        // SendChanges uses both to decide which samples to clear.
        input.connected = connected;
        Queue(offset, pin, connected ? StatusStreaming : StatusStatic, 0);
        return true;
    }
    return false;
}

bool Instance::SetValue(int32_t pin, float value, int32_t offset) {
    const PinFacts* facts = Pin(pin);
    if (facts == nullptr || !IsSettable(*facts) || facts->datatype == DatatypeText) return false;
    // Converted now, so the queue holds finished words and sending needs neither the pin's kind
    // nor its list of choices.
    Queue(offset, pin, StatusStatic, ValueWord(*facts, value));
    return true;
}

bool Instance::SetText(int32_t pin, const char* text, int32_t offset) {
    const PinFacts* facts = Pin(pin);
    if (facts == nullptr || facts->datatype != DatatypeText || facts->direction == DirectionOutput ||
        text == nullptr)
        return false;
    const size_t length = std::strlen(text);
    if (length >= kTextCapacity) return false;
    // The text goes straight into the pin's buffer, terminator included. The queued change carries
    // only 0: the module fetches the text itself through HostCopyPinText.
    std::memcpy(m_texts[static_cast<size_t>(pin)].get(), text, length + 1);
    Queue(offset, pin, StatusStatic, 0);
    return true;
}

// Hands the module one pin change at an absolute sample time. The record lives on this stack
// frame, so it must not be kept by address after the request.
void Instance::Send(uint32_t time, int32_t pin, int32_t status, int32_t value) {
    SeEventRecord event{time, EventPinChange, status, value, pin};
    Request(m_record, RequestAddEvent, 0, 0, &event);
}

// Gives the module its first state, at the clock of the first Process, which is still 0.
void Instance::SendStart() {
    m_started = true;
    for (const AudioInput& input : m_inputs) {
        Send(m_clock, input.pin, input.connected ? StatusStreaming : StatusStatic, 0);
    }
    // The audio inputs' changes at frame 0 are their start: the statuses
    // just sent.
    m_changes.erase(std::remove_if(m_changes.begin(), m_changes.end(),
                                   [this](const Change& change) {
                                       // Only audio changes can be found here at offset 0, as
                                       // Queue put the other pins' values aside in m_start.
                                       // Sending these again would repeat the statuses.
                                       return change.offset == 0 &&
                                              Pin(change.pin)->datatype == DatatypeAudio;
                                   }),
                    m_changes.end());
    // Two passes over the same list, first the parameters and then the other inputs, each keeping
    // pin order.
    for (const bool parameters : {true, false}) {
        for (const PinFacts& pin : m_pins.pins) {
            if (!IsSettable(pin) || (pin.direction == DirectionParameter) != parameters) continue;
            const auto index = static_cast<size_t>(pin.index);
            // A text pin's word is 0 either way; the event just tells the module to read the
            // buffer, which holds the default or the text set since.
            Send(m_clock, pin.index, StatusStatic, m_start_set[index] != 0 ? m_start[index] : DefaultWord(pin));
        }
    }
}

void Instance::SendChanges(int32_t frames) {
    // The starting guess for each input: -1 leaves the page's samples alone, 0 clears the block
    // from its first frame. A cut found among the changes below moves that frame.
    for (AudioInput& input : m_inputs) input.zero_from = input.connected ? -1 : 0;
    if (!m_started) SendStart();
    for (const Change& change : m_changes) {
        // Offsets count from the start of this call: with the clock at 1280 and an offset of 32,
        // the event's time is 1312.
        Send(m_clock + static_cast<uint32_t>(change.offset), change.pin, change.status, change.value);
        // An input cut in this call is static at 0 from its frame on.
        if (change.status == StatusStatic && Pin(change.pin)->datatype == DatatypeAudio) {
            for (AudioInput& input : m_inputs) {
                // For an input cut at frame 32 of 128, samples 0 to 31 stay and 32 to 127 become
                // 0. If it was connected again in the same call, the flag is true and nothing is
                // cleared. An offset past the block clears nothing either.
                if (input.pin == change.pin && !input.connected)
                    input.zero_from = std::min(change.offset, frames);
            }
        }
    }
    // Keeps the vector's capacity, so the room reserved at open serves the next call too.
    m_changes.clear();
    for (const AudioInput& input : m_inputs) {
        if (input.zero_from >= 0)
            std::fill(m_blocks[static_cast<size_t>(input.pin)].get() + input.zero_from,
                      m_blocks[static_cast<size_t>(input.pin)].get() + frames, 0.0f);
    }
}

void Instance::Process(int32_t frames) {
    // Keeps every fill and the module's block call within the allocated blocks, and makes `frames
    // - 1` a valid index when the held values are taken.
    frames = std::clamp(frames, 1, m_capacity);
    if (m_sleeping) {
        if (m_changes.empty()) {
            for (const int32_t pin : m_outputs) {
                float* block = m_blocks[static_cast<size_t>(pin)].get();
                // Written again in each call, because the page may ask for more frames than the
                // last block had or may have changed the buffer.
                std::fill(block, block + frames, m_held[static_cast<size_t>(pin)]);
            }
            // The clock also runs while the module sleeps, so that the change that wakes it is
            // stamped with the right time.
            m_clock += static_cast<uint32_t>(frames);
            return;
        }
        // Asleep, the module missed the frames since: its clock comes first.
        m_sleeping = false;
        Request(m_record, RequestResume);
    }
    // Sleep is entered only after a block call, so a module that has just been woken has had its
    // start.
    if (!m_started || !m_changes.empty()) {
        SendChanges(frames);
    } else {
        // A steady call: an input that is not connected reads 0.
        for (const AudioInput& input : m_inputs) {
            // Cleared on each call, since the block is shared with the page and may hold samples
            // written since the last one.
            if (!input.connected) {
                float* block = m_blocks[static_cast<size_t>(input.pin)].get();
                std::fill(block, block + frames, 0.0f);
            }
        }
    }
    // The host writes each block's address into the variable a pin's
    // description names, before every block call.
    for (const VariableWrite& write : m_variable_writes)
        std::memcpy(write.variable, &write.block, sizeof write.block);
    // Only a request to sleep made in the block call counts.
    m_sleep_requested = false;
    // The pin changes for these frames have been sent by now, and m_clock still names the block's
    // first frame, which is what HostGetSampleClock answers during the call.
    m_record->block(m_record, 0, frames);
    ++m_block_calls;
    m_clock += static_cast<uint32_t>(frames);
    if (m_sleep_requested) {
        m_sleep_requested = false;
        for (const int32_t pin : m_outputs) {
            // An output that never reported a status counts as streaming, so the module goes on
            // being called. With no audio outputs at all, nothing stands in the way of sleep.
            if (m_output_static[static_cast<size_t>(pin)] == 0) return;
        }
        // The last sample of this block is the value each output holds: after 128 frames, that is
        // sample 127.
        m_sleeping = true;
        for (const int32_t pin : m_outputs)
            m_held[static_cast<size_t>(pin)] = m_blocks[static_cast<size_t>(pin)][static_cast<size_t>(frames - 1)];
    }
}

bool Instance::Save() { return Request(m_record, RequestSaveData) == 1; }

// Answers the module's host calls, which arrive through HostEntry during requests and block calls.
// An unknown code gets 0.
intptr_t Instance::Answer(int32_t code, int32_t index, int32_t value, void* ptr) {
    const bool pin = index >= 0 && static_cast<size_t>(index) < m_pins.pins.size();
    switch (code) {
        case HostGetSampleClock: return static_cast<intptr_t>(m_clock);
        case HostGetPinCount: return static_cast<intptr_t>(m_pins.pins.size());
        case HostGetPinBuffer:
            // The block's address for an audio pin; 0 for other kinds, which have no block, and
            // for an index out of range.
            return pin ? reinterpret_cast<intptr_t>(m_blocks[static_cast<size_t>(index)].get()) : 0;
        case HostCopyPinText: {
            if (ptr == nullptr || value <= 0) return 0;
            const char* text = pin ? m_texts[static_cast<size_t>(index)].get() : nullptr;
            // `value` is the size of the module's buffer, with one byte kept for the terminator: a
            // size of 8 takes 7 characters of "sawtooth". A pin without text gives an empty
            // string.
            const size_t length = text != nullptr ? std::min(std::strlen(text), static_cast<size_t>(value) - 1) : 0;
            if (length > 0) std::memcpy(ptr, text, length);
            static_cast<char*>(ptr)[length] = '\0';
            return 1;
        }
        case HostReport: m_reports.Take(value, static_cast<const char*>(ptr)); return 0;
        case HostSetPinStatus:
            // Any status but streaming counts as static. Process reads these flags when the module
            // asks to sleep.
            if (pin) m_output_static[static_cast<size_t>(index)] = value != StatusStreaming ? 1 : 0;
            return 0;
        // Only noted here, since the block call is still running; Process decides once it has
        // returned.
        case HostSleep: m_sleep_requested = true; return 0;
        default: return 0;  // HostTextPinUpdate
    }
}

void Reports::Take(int32_t severity, const char* text) {
    if (text == nullptr) return;
    // When all 16 slots are full, the older reports are kept and the new one is only counted.
    if (m_count == kSlots) {
        ++m_dropped;
        return;
    }
    // The slots form a ring: with the oldest in slot 14 and three waiting, the new report goes to
    // slot 17 % 16 = 1.
    Slot& slot = m_slots[(m_first + m_count++) % kSlots];
    slot.severity = severity;
    // Reads at most 511 bytes, so a long text is cut and the terminator still fits.
    const size_t length = strnlen(text, kTextCapacity - 1);
    std::memcpy(slot.text, text, length);
    slot.text[length] = '\0';
}

int32_t Reports::Next(const char** text) {
    if (m_count > 0) {
        // Copied out of the ring, so that the returned text survives a Take that reuses the slot.
        // The next call of Next that finds something overwrites it.
        m_taken = m_slots[m_first];
        m_first = (m_first + 1) % kSlots;
        --m_count;
    } else if (m_dropped > 0) {
        m_taken.severity = ReportWarning;
        // Comes once, after the kept reports have all been taken, and stands for all those that
        // found no slot.
        std::snprintf(m_taken.text, kTextCapacity, "%zu more reports came before these were taken and were not kept",
                      m_dropped);
        m_dropped = 0;
    } else {
        return -1;
    }
    if (text != nullptr) *text = m_taken.text;
    return m_taken.severity;
}

}  // namespace se::web
