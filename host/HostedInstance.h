// One module instance inside this host: the record that `main` answered,
// the host's side of the callback (sample clock, pin count, sample blocks,
// pin texts) and a log of every request the instance sent to the host.
//
// The host drives the instance only through the record's two entries, the
// way a real host does. Created by ModuleLibrary::CreateInstance; closed
// (RequestClose) by Close() or, if still open, by the destructor.
// [one thread at a time per instance, as the protocol demands]
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/ModuleDescriptions.h"
#include "se_sdk/se_protocol.h"

namespace sehost {

class LoadedLibrary;

// A request the instance sent through the HostCallback, as received.
struct HostRequest {
    const ModuleRecord* record = nullptr;  // the record the instance passed: which instance asked
    int32_t code = 0;                      // HostRequestCode, or whatever the module sent
    int32_t index = 0;
    int32_t value = 0;
    intptr_t pointer = 0;  // the pointer argument as a number
    float opt = 0.0f;
    intptr_t answer = 0;  // what this host answered

    // HostSetPinStatus carries a sample-clock time in its pointer argument.
    uint32_t Time() const { return static_cast<uint32_t>(pointer); }
};

// A report the instance made (HostReport), its text copied.
struct ModuleReport {
    int32_t severity = ReportError;  // ReportSeverity
    std::string text;
};

// "error", "warning", "note"; "severity 7" for others.
std::string SeverityName(int32_t severity);

struct InstanceOptions {
    // false: `main` receives a null HostCallback, so the instance can never
    // call the host and nothing is logged.
    bool with_callback = true;
    // Sent with RequestHostFeatures right after `main`; 0: not sent, as
    // the Windows host does not.
    int32_t host_features = HostFeatureReports;
    // Also called with each report, on the thread that made it, for a
    // host that gathers the reports of several instances.
    std::function<void(const ModuleReport&)> on_report{};
    // Frames in each pin's sample block; RunBlock refuses runs past it.
    int32_t max_block_frames = 4096;
};

class HostedInstance {
public:
    HostedInstance(const HostedInstance&) = delete;
    HostedInstance& operator=(const HostedInstance&) = delete;
    ~HostedInstance();  // sends RequestClose unless already closed

    ModuleRecord* Record() const { return m_record; }
    bool IsClosed() const { return m_closed; }

    // What the module described when the instance was created.
    const ModuleInfo& Info() const { return m_module; }
    // The pin descriptions; when the host counts more pins than there are
    // descriptions and the last one has FlagRepeating, followed by one copy
    // of it for each further pin, without a variable and named after it with
    // a number: "Step", "Step 2", "Step 3", ...
    const std::vector<PinInfo>& Pins() const { return m_pins; }

    // --- Requests through the record's request entry -----------------------
    // Any request, raw. RequestClose marks the instance closed: its record no
    // longer exists, and later requests answer 0 without reaching it.
    int32_t Request(int32_t code, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
    int32_t Open() { return Request(RequestOpen); }
    int32_t Close() { return Request(RequestClose); }
    int32_t SetSampleRate(float rate) { return Request(RequestSetSampleRate, 0, 0, nullptr, rate); }
    int32_t SetBlockSize(int32_t frames) { return Request(RequestSetBlockSize, 0, frames); }
    int32_t Resume() { return Request(RequestResume); }
    int32_t IsIdle() { return Request(RequestIsIdle); }
    int32_t SdkVersion() { return Request(RequestSdkVersion); }
    // Into a record the caller owns and prepared; answers the module's answer.
    int32_t ReadModuleDescription(ModuleDescription* record) {
        return Request(RequestModuleDescription, 0, 0, record);
    }
    int32_t ReadPinDescription(int32_t pin, PinDescription* record) {
        return Request(RequestPinDescription, pin, 0, record);
    }

    // --- Events (RequestAddEvent) -------------------------------------------
    int32_t AddEvent(const SeEventRecord& event);
    int32_t SendPinChange(int32_t pin, int32_t status, int32_t value, uint32_t time);
    int32_t SetFloat(int32_t pin, float value, uint32_t time, int32_t status = StatusStatic);
    int32_t SetChoice(int32_t pin, int32_t choice, uint32_t time, int32_t status = StatusStatic);
    int32_t SetBool(int32_t pin, bool value, uint32_t time, int32_t status = StatusStatic);
    // Keeps `text` as the pin's text (what HostCopyPinText copies) and sends
    // the change; `value_word` goes in the event's value (the kit hands it
    // back with HostTextPinUpdate).
    int32_t SetText(int32_t pin, const std::string& text, uint32_t time, int32_t value_word = 0,
                    int32_t status = StatusStatic);
    int32_t SendMessage(uint32_t time, int32_t value1, int32_t value2);

    // --- Blocks ---------------------------------------------------------------
    // Writes every audio pin's sample-block address into the variable its
    // description names, then calls the block entry, and advances the host's
    // sample clock by `sampleFrames`. A run reaching past the sample blocks is
    // refused (false, nothing is called). Runs of 0 or fewer frames go to the
    // module unchanged: catching them is the module's business.
    bool RunBlock(int32_t bufferOffset, int32_t sampleFrames);

    // The host's sample block of an audio pin (empty for other pins).
    std::span<float> Samples(int32_t pin);
    int32_t MaxBlockFrames() const { return m_max_block_frames; }

    // --- What the host answers -------------------------------------------
    // HostGetSampleClock; RunBlock advances it.
    void SetSampleClock(uint32_t time) { m_sample_clock = time; }
    uint32_t SampleClock() const { return m_sample_clock; }
    // HostGetPinCount; starts as the number of pin descriptions. Pins()
    // follows it with the repeats of a repeating last pin.
    void SetPinCount(int32_t count);
    int32_t PinCount() const { return m_pin_count; }
    // HostCopyPinText; a text pin starts with its default text.
    void SetPinText(int32_t pin, const std::string& text);
    const std::string& PinText(int32_t pin) const;

    // --- The instance's requests to the host ------------------------------
    const std::vector<HostRequest>& Requests() const { return m_requests; }
    std::vector<HostRequest> RequestsWithCode(int32_t code) const;
    void ClearRequests() { m_requests.clear(); }
    // Its reports, in order; ClearRequests leaves them.
    const std::vector<ModuleReport>& Reports() const { return m_reports; }

private:
    friend class ModuleLibrary;
    friend struct CallbackRouter;

    HostedInstance(std::shared_ptr<LoadedLibrary> library, const InstanceOptions& options);
    void Attach(ModuleRecord* record);
    void ReadDescriptions();
    void ProvideSampleBlocks();
    bool IsAudioPin(int32_t pin) const;
    intptr_t Answer(ModuleRecord* record, int32_t code, int32_t index, int32_t value, void* ptr,
                    float opt);
    intptr_t CopyPinText(int32_t pin, int32_t capacity, void* destination) const;

    std::shared_ptr<LoadedLibrary> m_library;  // keeps the module's code loaded
    InstanceOptions m_options;
    ModuleRecord* m_record = nullptr;
    bool m_closed = false;
    ModuleInfo m_module;
    std::vector<PinInfo> m_pins;
    size_t m_described = 0;  // m_pins[0, m_described) are the descriptions
    int32_t m_pin_count = 0;
    uint32_t m_sample_clock = 0;
    int32_t m_max_block_frames = 0;
    std::vector<std::vector<float>> m_sample_blocks;  // by pin index; empty for non-audio pins
    std::vector<std::string> m_texts;                 // by pin index
    std::vector<HostRequest> m_requests;
    std::vector<ModuleReport> m_reports;
};

// Requests that arrived with a record no hosted instance owns (a module that
// calls back with a wrong record), in order of arrival. They answer 0.
std::vector<HostRequest> StrayRequests();

}  // namespace sehost
