// The queue's data file: saved at close and when the host asks
// (RequestSaveData), loaded at every File Name change, deleted by a Clear.
#include "module/Module.h"

#include <new>
#include <string>

#include "module/QueueText.h"

// [guide:data-file-save]
bool Module::SaveFile() {
    if (m_slots == nullptr) return true;  // no queue yet: nothing to keep
    try {
        return m_data_file.Replace(ComposeQueueText(m_write, m_slots, m_length));
    } catch (const std::bad_alloc&) {
        // No memory for the text: the old file stays as it was.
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
    if (!m_data_file.Read(text)) return;  // missing, held elsewhere: nothing to load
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
