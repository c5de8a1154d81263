// The module's calls of the host: each is answered here, by the adapter of
// the record the call comes with. And the reports, the module's and the
// adapter's own.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "se_sdk/lv2/Adapter.h"
#include "se_sdk/lv2/Registry.h"

namespace se::lv2 {

// A record that Find does not know gets 0, as in calls made before CreateModule has registered it.
intptr_t SE_CDECL HostEntry(ModuleRecord* record, int32_t code, int32_t index, int32_t value,
                            void* ptr, float) {
    Adapter* adapter = Find(record);
    return adapter != nullptr ? adapter->Answer(code, index, value, ptr) : 0;
}

intptr_t Adapter::Answer(int32_t code, int32_t index, int32_t value, void* ptr) {
    // Guards the per-pin arrays below; codes that take no pin ignore it.
    const bool pin = index >= 0 && index < m_layout.pin_count;
    switch (code) {
        case HostGetSampleClock: return static_cast<intptr_t>(m_clock);
        case HostGetPinCount: return m_layout.pin_count;
        case HostGetPinBuffer:
            return pin ? reinterpret_cast<intptr_t>(m_blocks[static_cast<size_t>(index)].get()) : 0;
        case HostCopyPinText: {
            if (!pin || ptr == nullptr || value <= 0) return 0;
            const char* text = m_texts[static_cast<size_t>(index)].get();
            // `value` is the room in bytes, zero included: with 8, an eight-letter text is cut to
            // 7 letters and the zero. A pin without text gives an empty string and still returns
            // 1.
            const size_t length = text != nullptr ? std::min(std::strlen(text), static_cast<size_t>(value) - 1) : 0;
            if (length > 0) std::memcpy(ptr, text, length);
            static_cast<char*>(ptr)[length] = '\0';
            return 1;
        }
        case HostSetPinStatus:
            if (pin) m_output_static[static_cast<size_t>(index)] = value != StatusStreaming ? 1 : 0;
            return 0;
        // Only noted here, since the module may still be inside its block call; sleep also depends
        // on the outputs being static.
        case HostSleep: m_sleep_requested = true; return 0;
        case HostReport: m_reports.Take(value, static_cast<const char*>(ptr)); return 0;
        default: return 0;
    }
}

void Adapter::Report(int32_t severity, const char* format, ...) {
    // Checked first, so that nothing is formatted when no one takes reports.
    if (!m_reports.Offered()) return;
    char text[ReportLog::kTextCapacity];
    va_list arguments;
    va_start(arguments, format);
    // Cuts a longer text to the buffer, always zero-terminated.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    m_reports.Take(severity, text);
}

// The guard's construction and destruction are the whole work; the module is sent no request.
void Adapter::Deactivate() { const ReportLog::NotRealTime deactivating(m_reports); }

}  // namespace se::lv2
