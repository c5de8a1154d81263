// The module's reports in the host's log: kept in real-time calls, logged
// in the others.
#include "se_sdk/lv2/ReportLog.h"

#include <cstring>
#include <new>

#include "se_sdk/se_protocol.h"

namespace se::lv2 {

bool ReportLog::Open(const LV2_Log_Log* log, const LV2_URID_Map* map) {
    // The log names its entries' types by URID.
    if (log == nullptr || map == nullptr) return false;
    // When this allocation fails, m_log is still null, so Offered stays false and Take does
    // nothing.
    m_slots.reset(new (std::nothrow) Slot[kSlots]);
    if (m_slots == nullptr) return false;
    m_error = map->map(map->handle, LV2_LOG__Error);
    m_warning = map->map(map->handle, LV2_LOG__Warning);
    m_note = map->map(map->handle, LV2_LOG__Note);
    // Set last, since the other methods take a non-null m_log to mean that the slots and URIDs are
    // ready.
    m_log = log;
    return true;
}

void ReportLog::Take(int32_t severity, const char* text) {
    if (m_log == nullptr || text == nullptr) return;
    if (!m_real_time) {
        Flush();
        Log(severity, text);
        return;
    }
    // The earliest reports are kept: with 16 waiting, a 17th only raises m_dropped to 1.
    if (m_waiting == kSlots) {
        ++m_dropped;
        return;
    }
    Slot& slot = m_slots[m_waiting++];
    slot.severity = severity;
    // At most 511 bytes are copied, which leaves the last of the 512 for the zero.
    const size_t length = strnlen(text, kTextCapacity - 1);
    std::memcpy(slot.text, text, length);
    slot.text[length] = '\0';
}

void ReportLog::Flush() {
    if (m_log == nullptr) return;
    for (size_t k = 0; k < m_waiting; ++k) Log(m_slots[k].severity, m_slots[k].text);
    m_waiting = 0;
    // The reports dropped came after those kept, so their count is logged after them.
    if (m_dropped > 0) {
        m_log->printf(m_log->handle, m_warning, "%zu more reports came in one run and were not kept\n",
                      m_dropped);
        m_dropped = 0;
    }
}

void ReportLog::Log(int32_t severity, const char* text) {
    const LV2_URID type = severity == ReportError ? m_error : severity == ReportWarning ? m_warning : m_note;
    // The text is passed as an argument, so a percent sign in it is printed and not read as a
    // format.
    m_log->printf(m_log->handle, type, "%s\n", text);
}

}  // namespace se::lv2
