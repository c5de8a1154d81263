// The queue's data file: saved at close and when the host asks
// (RequestSaveData), loaded at every File Name change, deleted by a Clear.
#include "module/Module.h"

#include <new>
#include <string>

#include "module/QueueText.h"
#include "se_sdk/OutOfMemory.h"

// [guide:data-file-save]
bool Module::SaveFile() {
    if (m_slots == nullptr) return true;  // no queue yet: nothing to keep
    // Without a name the queue keeps nothing in a file: the load said so.
    if (m_data_file.Name()[0] == '\0') return true;
    SE_TRY_ALLOCATION {
        if (m_data_file.Replace(ComposeQueueText(m_write, m_slots, m_length))) return true;
        ReportFileFailure("could not save the queue to %s: %s; the file is as it was");
        return false;
    } SE_ON_OUT_OF_MEMORY {
        // No memory for the text: the old file stays as it was.
        Report(ReportError, "could not save the queue to %s: out of memory; the file is as it was",
               m_data_file.Name());
        return false;
    }
}
// [guide:end]

// [guide:data-file-load]
void Module::LoadFile() {
    if (m_slots == nullptr) ResizeSlots();
    m_write = 0;
    m_read = 1 % m_length;
    DropKeptLoad();
    if (m_slots == nullptr) return;

    std::string text;
    if (!m_data_file.Read(text)) {
        // Nothing to load. A file that is not there yet is what a new name
        // gives, and needs no word; anything else does.
        if (m_data_file.Name()[0] == '\0')
            Report(ReportWarning, "the File Name is empty: the queue is neither loaded nor saved");
        else if (!m_data_file.LastFailure().missing)
            ReportFileFailure("could not read %s: %s");
        return;
    }
    ApplyLoadedText(text);
    m_kept_text = std::move(text);
    m_kept_load_valid = true;
}
// [guide:end]

void Module::ApplyLoadedText(std::string_view text) {
    QueueTokens tokens(text);
    std::string_view token;
    if (!tokens.Next(token)) return;

    // A file saved with another length, or edited by hand, may hold any
    // index; a step must still write inside the buffer.
    m_write = WrapWriteIndex(ParseWriteIndex(token), m_length);
    m_read = (m_write + 1) % m_length;
    for (int32_t slot = 0; slot < m_length && tokens.Next(token); ++slot)
        m_slots[slot] = ParseSlotValue(token);
    // Between steps the slot at the write index holds the front value.
    m_output_value = m_slots[m_write];
}

void Module::ReportFileFailure(const char* format) {
    if (!ReportsHeard()) return;
    char reason[128];
    m_data_file.DescribeFailure(reason, sizeof reason);
    Report(ReportError, format, m_data_file.Name(), reason);
}

void Module::ForgetKeptLoad() { m_kept_load_valid = false; }

void Module::ReapplyKeptLoad(int32_t old_length) {
    // The host may send the File Name before the Queue Length: the load then
    // had room for only the first values of the file.
    if (m_kept_load_valid && m_length > old_length && m_slots != nullptr) {
        m_write = 0;
        m_read = 1 % m_length;
        ApplyLoadedText(m_kept_text);
    }
    DropKeptLoad();
}

void Module::DropKeptLoad() {
    std::string().swap(m_kept_text);
    m_kept_load_valid = false;
}
