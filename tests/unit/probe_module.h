// A module for testing the kit alone: it describes whatever rows a test
// gives it and records what the kit does to it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "fake_host.h"

namespace unit {

class ProbeModule : public SEModule_base {
public:
    struct Run {
        int32_t offset;
        int32_t frames;
        uint32_t clock;  // the sample clock during the run
    };
    struct Change {
        int32_t index;
        int32_t status;
        uint32_t variable_bits;    // the pin's variable (first four bytes) during the notification
        uint32_t clock;
        bool idle;                 // the idle test during the notification
        size_t host_calls_before;  // requests the host had received by then
    };
    struct Message {
        uint32_t time_stamp;
        int32_t value;
        int16_t value2;
    };

    explicit ProbeModule(HostCallback host_callback) : SEModule_base(host_callback) {
        SetProcess(SE_ROUTINE(ProbeModule::RecordRun));
    }
    ~ProbeModule() override {
        if (destroyed != nullptr) *destroyed = true;
    }

    // Rows 0 to n - 1: float pins with variables of their own.
    void DescribeFloats(int32_t n) {
        variables.assign(static_cast<size_t>(n), 0.0f);
        rows.assign(static_cast<size_t>(n), PinDescription{});
        for (int32_t i = 0; i < n; ++i) {
            rows[i].variable = &variables[i];
            rows[i].datatype = DatatypeFloat;
        }
    }

    bool GetPinDescription(int32_t index, PinDescription* desc) override {
        asked.push_back(index);
        if (index < 0 || index >= static_cast<int32_t>(rows.size())) return false;
        *desc = rows[index];
        return true;
    }

    void OnPinChange(SEPin* pin) override {
        uint32_t bits = 0;
        if (pin->m_variable != nullptr) std::memcpy(&bits, pin->m_variable, sizeof bits);
        changes.push_back({pin->m_index, pin->m_status, bits, SampleClock(), IsIdle(),
                           host != nullptr ? host->calls.size() : 0});
        log.push_back("pin " + std::to_string(pin->m_index) + " @" + std::to_string(SampleClock()));
    }

    void OnMessageEvent(uint32_t time_stamp, int32_t value, int16_t value2) override {
        messages.push_back({time_stamp, value, value2});
        log.push_back("message " + std::to_string(value) + " @" + std::to_string(SampleClock()));
    }

    void RecordRun(int32_t bufferOffset, int32_t sampleFrames) {
        runs.push_back({bufferOffset, sampleFrames, SampleClock()});
        log.push_back("run " + std::to_string(bufferOffset) + "+" + std::to_string(sampleFrames));
    }

    uint32_t SampleRateBits() const {
        uint32_t bits;
        std::memcpy(&bits, &m_sample_rate, sizeof bits);
        return bits;
    }

    // Puts an event at the head of the queue without the insertion check,
    // to reach the checks that guard a queue the host has corrupted.
    void ForceHeadEvent(uint32_t time_stamp) {
        auto* event = new SeEvent{time_stamp, 99, 0, 0, 0, m_events};
        m_events = event;
    }

    void Add(const SeEventRecord& record) {
        Dispatch(RequestAddEvent, 0, 0, const_cast<SeEventRecord*>(&record), 0.0f);
    }

    std::vector<PinDescription> rows;
    std::vector<float> variables;
    std::vector<int32_t> asked;
    std::vector<Run> runs;
    std::vector<Change> changes;
    std::vector<Message> messages;
    std::vector<std::string> log;
    FakeHost* host = nullptr;
    bool* destroyed = nullptr;
};

}  // namespace unit
