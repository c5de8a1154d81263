// An in-process host for unit tests: answers the host requests an instance
// makes, owns the sample blocks, and records every request it receives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "se_sdk/SEModule_base.h"

namespace unit {

// One request as it came in. The pointer is kept as a number to compare, since its memory may be
// gone when a test looks.
struct HostCall {
    int32_t code;
    int32_t index;
    int32_t value;
    intptr_t ptr;
};

class FakeHost {
public:
    static constexpr int32_t kMaxFrames = 4096;

    // The null key stands for the newest host, which answers for records that are not bound.
    FakeHost() { Hosts()[nullptr] = this; }
    ~FakeHost() {
        // Drops the entries that point at this host; a null entry taken over by a newer host
        // stays. erase() gives the next position, as the erased iterator is no longer valid.
        for (auto it = Hosts().begin(); it != Hosts().end();)
            it = it->second == this ? Hosts().erase(it) : std::next(it);
    }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The callback to construct instances with. Requests made before the
    // instance is bound (none are, during construction) go to the last host.
    static intptr_t SE_CDECL Callback(ModuleRecord* record, int32_t code, int32_t index,
                                      int32_t value, void* ptr, float) {
        auto it = Hosts().find(record);
        FakeHost* host = it != Hosts().end() ? it->second : Hosts()[nullptr];
        return host->Answer(code, index, value, ptr);
    }

    void Bind(SEModule_base& module) { Hosts()[module.Record()] = this; }

    std::vector<float>& Buffer(int32_t pin) {
        // Made at full size on first use. Map elements do not move, so the sample pointers stay
        // good while other pins get their blocks.
        auto& block = buffers[pin];
        if (block.empty()) block.assign(kMaxFrames, 0.0f);
        return block;
    }

    std::vector<HostCall> CallsOf(int32_t code) const {
        std::vector<HostCall> found;
        for (const HostCall& call : calls)
            if (call.code == code) found.push_back(call);
        return found;
    }

    uint32_t clock = 0;
    int32_t pin_count = 0;
    std::string text;  // the text HostCopyPinText delivers
    std::vector<std::string> reports;  // the texts of HostReport, in order
    bool fill_whole_capacity = false;
    bool write_no_text = false;  // a host that answers HostCopyPinText and writes nothing
    std::map<int32_t, std::vector<float>> buffers;
    std::vector<HostCall> calls;

private:
    static std::map<ModuleRecord*, FakeHost*>& Hosts() {
        static std::map<ModuleRecord*, FakeHost*> hosts;
        return hosts;
    }

    intptr_t Answer(int32_t code, int32_t index, int32_t value, void* ptr) {
        calls.push_back({code, index, value, reinterpret_cast<intptr_t>(ptr)});
        switch (code) {
            case HostGetSampleClock: return static_cast<intptr_t>(clock);
            case HostGetPinCount: return pin_count;
            case HostGetPinBuffer: return reinterpret_cast<intptr_t>(Buffer(index).data());
            case HostCopyPinText: {
                if (value <= 0 || write_no_text) return 0;
                if (fill_whole_capacity) {  // a faulty host: no terminating zero
                    std::memset(ptr, 'x', static_cast<size_t>(value));
                    return 0;
                }
                const size_t n = std::min(text.size(), static_cast<size_t>(value) - 1);
                std::memcpy(ptr, text.data(), n);
                static_cast<char*>(ptr)[n] = '\0';
                return 0;
            }
            case HostReport:
                reports.emplace_back(ptr != nullptr ? static_cast<const char*>(ptr) : "");
                return 0;
            default: return 0;
        }
    }
};

inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

inline SeEventRecord PinChange(uint32_t time, int32_t pin, int32_t status, int32_t value) {
    return SeEventRecord{time, EventPinChange, status, value, pin};
}

inline SeEventRecord FloatChange(uint32_t time, int32_t pin, int32_t status, float value) {
    // An event's value field is an int32_t, so the float travels as its bit pattern: 1.0f goes as
    // 0x3f800000, not as 1.
    return PinChange(time, pin, status, static_cast<int32_t>(Bits(value)));
}

}  // namespace unit
