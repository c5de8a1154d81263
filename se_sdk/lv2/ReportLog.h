// The module's reports (HostReport) in the LV2 host's log:log, when it
// offers one.
//
// log:log may be called from any context that is not real-time, and from
// `run` only for log:Trace, which is not what a report is: an error the
// user must see. So a report that comes in a real-time call waits in a
// slot taken at instantiate (copied, nothing allocated, no lock), and the
// next call that is not real-time (activate, deactivate, a state save or
// restore, cleanup) logs it; a report made in such a call is logged at
// once, after those that wait. Every call counts as real-time but those,
// which say so with a NotRealTime scope.
#pragma once

#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace se::lv2 {

class ReportLog {
public:
    // Room for each report, its zero included; a longer one is cut.
    static constexpr size_t kTextCapacity = 512;
    // Reports kept from real-time calls until the next other call; more
    // are counted, and the count is logged.
    static constexpr size_t kSlots = 16;

    // Takes the host's log and the slots; false when the host offers no
    // log, and then the module is told of no reports.
    bool Open(const LV2_Log_Log* log, const LV2_URID_Map* map);
    bool Offered() const { return m_log != nullptr; }

    // A report with ReportSeverity `severity`: logged now in a call that
    // is not real-time, else kept.
    void Take(int32_t severity, const char* text);

    // Marks a call that is not real-time: what waits is logged as it
    // begins and as it ends.
    class NotRealTime {
    public:
        explicit NotRealTime(ReportLog& log) : m_log(log), m_outer(log.m_real_time) {
            m_log.m_real_time = false;
            m_log.Flush();
        }
        ~NotRealTime() {
            m_log.Flush();
            m_log.m_real_time = m_outer;
        }
        NotRealTime(const NotRealTime&) = delete;
        NotRealTime& operator=(const NotRealTime&) = delete;

    private:
        ReportLog& m_log;
        bool m_outer;
    };

private:
    struct Slot {
        int32_t severity;
        char text[kTextCapacity];
    };

    void Flush();
    void Log(int32_t severity, const char* text);

    const LV2_Log_Log* m_log = nullptr;
    LV2_URID m_error = 0, m_warning = 0, m_note = 0;
    std::unique_ptr<Slot[]> m_slots;
    size_t m_waiting = 0;
    size_t m_dropped = 0;
    bool m_real_time = true;
};

}  // namespace se::lv2
