/*
 * Keeps the host's side of one module instance: its pins, texts, sample blocks and clock, and a
 * log of what the module asked for. Calls into the module run through Request and RunBlock, which
 * refuse once the instance is closed; calls out of it arrive in Answer, which reads the same state
 * and may run while one of those two is still on the stack. ReadDescriptions learns the pins
 * first, SetPinCount then settles their number and allocates the sample blocks, and only after
 * that can RunBlock hand out block addresses.
 */
#include "host/HostedInstance.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/CallConditions.h"
#include "host/CallbackRouter.h"

namespace sehost {

namespace {

// More pin descriptions than any module has: a module that never refuses an
// index must not keep the host reading forever.
constexpr int32_t kMaxPinDescriptions = 1024;

// Copies the text, so it no longer depends on the module's memory, and keeps a null pointer
// (nullopt) apart from an empty text.
std::optional<std::string> TextAt(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::string SeverityName(int32_t severity) {
    switch (severity) {
        case ReportError: return "error";
        case ReportWarning: return "warning";
        case ReportNote: return "note";
    }
    return "severity " + std::to_string(severity);
}

// A block length of at least one frame means that an allocated sample block is never empty, so
// ProvideSampleBlocks can take an empty one as not yet allocated.
HostedInstance::HostedInstance(std::shared_ptr<LoadedLibrary> library,
                               const InstanceOptions& options)
    : m_library(std::move(library)),
      m_options(options),
      m_max_block_frames(std::max(options.max_block_frames, 1)) {}

// Members are released after this body, so m_library is still held while Close calls into the
// module. Without a record there is nothing to close or unregister.
HostedInstance::~HostedInstance() {
    if (m_record == nullptr) return;
    if (!m_closed) Close();
    CallbackRouter::Unregister(m_record, this);
}

void HostedInstance::Attach(ModuleRecord* record) {
    if (m_record != nullptr && m_record != record) CallbackRouter::Unregister(m_record, this);
    m_record = record;
    CallbackRouter::Register(record, this);
}

// The LV2 adapter reads the same descriptions and names the same repeats
// (se_sdk/lv2/Instance.cpp, PortLayout.cpp), on purpose apart from this:
// host/ shares only the protocol header with the kit, so that the hosts
// built on it (modhost, the protocol tests, the LV2 bundle's generator)
// read a module as the protocol says, and a fault in the kit's reading
// shows against this one (the bundle's ports against the plug-in's)
// instead of being made by both.
void HostedInstance::ReadDescriptions() {
    // Zeroed, as is each pin record below, so that a field the module leaves unwritten reads as
    // null or 0.
    ModuleDescription module{};
    if (ReadModuleDescription(&module) == 1) {
        m_module.described = true;
        m_module.name = TextAt(module.name);
        m_module.unique_id = TextAt(module.unique_id);
        m_module.about = TextAt(module.about);
    }
    // Stops at the first index the module refuses. The indices therefore run from 0 without gaps
    // and each pin's index equals its position in m_pins, which the lookups by pin number rely on.
    for (int32_t index = 0; index < kMaxPinDescriptions; ++index) {
        PinDescription pin;
        std::memset(&pin, 0, sizeof pin);
        if (ReadPinDescription(index, &pin) != 1) break;
        m_pins.push_back(PinInfo{index, pin.variable, pin.direction, pin.datatype,
                                 TextAt(pin.name), TextAt(pin.default_text),
                                 TextAt(pin.extra_text), pin.flags, pin.last_word});
    }
    // Marks where the module's own descriptions end; SetPinCount cuts m_pins back to this size
    // before it adds repeats.
    m_described = m_pins.size();
    m_pin_count = static_cast<int32_t>(m_pins.size());
    m_texts.resize(m_pins.size());
    for (const PinInfo& pin : m_pins) {
        if (pin.datatype == DatatypeText && pin.default_text) {
            m_texts[pin.index] = *pin.default_text;
        }
    }
}

bool HostedInstance::IsAudioPin(int32_t pin) const {
    if (pin < 0) return false;
    if (pin < static_cast<int32_t>(m_pins.size())) return m_pins[pin].datatype == DatatypeAudio;
    // Pins beyond the descriptions repeat the last one when it says so.
    return pin < m_pin_count && !m_pins.empty() && (m_pins.back().flags & FlagRepeating) != 0 &&
           m_pins.back().datatype == DatatypeAudio;
}

void HostedInstance::ProvideSampleBlocks() {
    const auto pins = static_cast<size_t>(
        std::max(m_pin_count, static_cast<int32_t>(m_pins.size())));
    // Growing only: blocks already handed out keep their addresses.
    if (m_sample_blocks.size() < pins) m_sample_blocks.resize(pins);
    // Fills only the empty audio entries, so samples already written survive a change of pin
    // count. Other pins keep an empty block.
    for (size_t pin = 0; pin < m_sample_blocks.size(); ++pin) {
        if (m_sample_blocks[pin].empty() && IsAudioPin(static_cast<int32_t>(pin))) {
            m_sample_blocks[pin].assign(static_cast<size_t>(m_max_block_frames), 0.0f);
        }
    }
}

// Described pins stay listed even when count is smaller, so their variables still receive valid
// blocks. A larger count adds entries only if the last description repeats: with that one at index
// 3, named "In", a count of 6 adds index 4 as "In 2" and index 5 as "In 3".
void HostedInstance::SetPinCount(int32_t count) {
    m_pin_count = count;
    m_pins.resize(m_described);
    if (m_described > 0 && (m_pins.back().flags & FlagRepeating) != 0) {
        // A copy, because push_back may reallocate m_pins and leave a reference dangling.
        const PinInfo last = m_pins.back();
        const std::string name = last.name.value_or("pin");
        for (int32_t index = last.index + 1; index < count; ++index) {
            PinInfo repeat = last;
            repeat.index = index;
            // Only the described pin has a variable in the module. RunBlock skips the repeats,
            // whose blocks are reached through HostGetPinBuffer.
            repeat.variable = nullptr;
            repeat.name = name + " " + std::to_string(index - last.index + 1);
            m_pins.push_back(repeat);
        }
    }
    ProvideSampleBlocks();
}

void HostedInstance::SetPinText(int32_t pin, const std::string& text) {
    if (pin < 0) return;
    if (static_cast<size_t>(pin) >= m_texts.size()) m_texts.resize(static_cast<size_t>(pin) + 1);
    m_texts[pin] = text;
}

// The reference lasts only until the texts change: SetPinText may overwrite the string or
// reallocate the list.
const std::string& HostedInstance::PinText(int32_t pin) const {
    static const std::string kNoText;
    if (pin < 0 || static_cast<size_t>(pin) >= m_texts.size()) return kNoText;
    return m_texts[pin];
}

std::span<float> HostedInstance::Samples(int32_t pin) {
    if (pin < 0 || static_cast<size_t>(pin) >= m_sample_blocks.size()) return {};
    return m_sample_blocks[pin];
}

// Answers 0 without entering the module once it is closed or while no record is attached.
int32_t HostedInstance::Request(int32_t code, int32_t index, int32_t value, void* ptr,
                                float opt) {
    if (m_closed || m_record == nullptr) return 0;
    const int32_t answer = CallRequest(m_record, code, index, value, ptr, opt);
    // Marked only after the call returns, so callbacks the module makes while closing still find
    // this instance. m_record keeps its value, but m_closed bars further calls through it.
    if (code == RequestClose) {
        // The record was part of the instance, which no longer exists.
        m_closed = true;
        CallbackRouter::Unregister(m_record, this);
    }
    return answer;
}

int32_t HostedInstance::AddEvent(const SeEventRecord& event) {
    // Request takes a mutable pointer, so the module gets a copy that lives only until this call
    // returns.
    SeEventRecord record = event;
    return Request(RequestAddEvent, 0, 0, &record);
}

int32_t HostedInstance::SendPinChange(int32_t pin, int32_t status, int32_t value,
                                      uint32_t time) {
    return AddEvent(SeEventRecord{time, EventPinChange, status, value, pin});
}

// The event carries the float's bit pattern, not a rounded number: 1.0f travels as 0x3F800000.
int32_t HostedInstance::SetFloat(int32_t pin, float value, uint32_t time, int32_t status) {
    return SendPinChange(pin, status, std::bit_cast<int32_t>(value), time);
}

int32_t HostedInstance::SetChoice(int32_t pin, int32_t choice, uint32_t time, int32_t status) {
    return SendPinChange(pin, status, choice, time);
}

int32_t HostedInstance::SetBool(int32_t pin, bool value, uint32_t time, int32_t status) {
    return SendPinChange(pin, status, value ? 1 : 0, time);
}

int32_t HostedInstance::SetText(int32_t pin, const std::string& text, uint32_t time,
                                int32_t value_word, int32_t status) {
    // Stored before the event is sent, so a module that asks for the text during that call gets
    // the new one. The text itself is not queued: a later SetText replaces it at once, whatever
    // the event times.
    SetPinText(pin, text);
    return SendPinChange(pin, status, value_word, time);
}

int32_t HostedInstance::SendMessage(uint32_t time, int32_t value1, int32_t value2) {
    return AddEvent(SeEventRecord{time, EventMessage, value1, value2, 0});
}

bool HostedInstance::RunBlock(int32_t bufferOffset, int32_t sampleFrames) {
    if (m_closed || m_record == nullptr) return false;
    // Subtracting keeps the test free of overflow, which offset + frames would risk. With 64
    // frames at most, a block of 16 may start at 48 but not at 49. Counts of zero or less skip the
    // test, reach the module and leave the clock alone.
    if (sampleFrames > 0 &&
        (bufferOffset < 0 || bufferOffset > m_max_block_frames - sampleFrames)) {
        return false;
    }
    for (const PinInfo& pin : m_pins) {
        if (pin.variable == nullptr || !IsAudioPin(pin.index)) continue;
        float* block = m_sample_blocks[pin.index].data();
        // Writes the block's address, not its samples, into the module's own pointer variable, and
        // repeats this before every block.
        std::memcpy(pin.variable, &block, sizeof block);
    }
    CallBlock(m_record, bufferOffset, sampleFrames);
    // Advanced after the call, so a module asking for the clock inside the block gets the time of
    // the block's start.
    if (sampleFrames > 0) m_sample_clock += static_cast<uint32_t>(sampleFrames);
    return true;
}

std::vector<HostRequest> HostedInstance::RequestsWithCode(int32_t code) const {
    std::vector<HostRequest> found;
    std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(found),
                 [code](const HostRequest& request) { return request.code == code; });
    return found;
}

// Cuts the text to fit and always terminates it: capacity 8 takes at most 7 bytes and the zero.
// The answer is 1 even when the text was cut or is empty, and 0 only when there is nowhere to
// write.
intptr_t HostedInstance::CopyPinText(int32_t pin, int32_t capacity, void* destination) const {
    if (destination == nullptr || capacity <= 0) return 0;
    const std::string& text = PinText(pin);
    const size_t length = std::min(text.size(), static_cast<size_t>(capacity) - 1);
    char* bytes = static_cast<char*>(destination);
    std::memcpy(bytes, text.data(), length);
    bytes[length] = '\0';
    return 1;
}

intptr_t HostedInstance::Answer(ModuleRecord* record, int32_t code, int32_t index, int32_t value,
                                void* ptr, float opt) {
    intptr_t answer = 0;
    switch (code) {
        case HostGetSampleClock:
            answer = static_cast<intptr_t>(m_sample_clock);
            break;
        case HostGetPinCount:
            answer = m_pin_count;
            break;
        case HostGetPinBuffer:
            if (IsAudioPin(index) && static_cast<size_t>(index) < m_sample_blocks.size()) {
                answer = reinterpret_cast<intptr_t>(m_sample_blocks[index].data());
            }
            break;
        case HostCopyPinText:
            answer = CopyPinText(index, value, ptr);
            break;
        case HostReport: {
            ModuleReport report{value, ptr != nullptr ? static_cast<const char*>(ptr) : ""};
            // The listener runs before the report is moved into m_reports, while its contents are
            // still intact.
            if (m_options.on_report) m_options.on_report(report);
            m_reports.push_back(std::move(report));
            break;
        }
        default:
            // HostSetPinStatus, HostTextPinUpdate, HostSleep and anything
            // unknown: only recorded.
            break;
    }
    // Logged last, so that the entry includes the answer. The pointer is kept as a plain number,
    // since what it points to may be gone when the log is read.
    m_requests.push_back(
        HostRequest{record, code, index, value, reinterpret_cast<intptr_t>(ptr), opt, answer});
    return answer;
}

}  // namespace sehost
