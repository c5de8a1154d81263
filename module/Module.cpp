#include "module/Module.h"

#include "se_sdk/se_memory.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The Queue Length parameter as a slot count: truncated toward zero, NaN as
// 1, clamped to the signed 32-bit range. ResizeSlots raises it to at least 1.
int32_t LengthFromParameter(float parameter) {
    if (std::isnan(parameter)) return 1;
    const double truncated = std::trunc(static_cast<double>(parameter));
    if (truncated >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (truncated <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(truncated);
}

}  // namespace

Module::Module(HostCallback host)
    : SEModule_base(host),
      m_input(nullptr),
      m_next(nullptr),
      m_prev_next(0.0f),
      m_output(nullptr),
      m_output_value(0.0f),
      m_length_param(2.0f),
      m_length(2),
      m_prev_length(2),
      m_clear(0),
      m_file_name_pin(0),
      m_slots(nullptr),
      m_write(0),
      m_read(1),
      m_file_name() {}

Module::~Module() { delete[] m_slots; }

// ---- Behaviour in the host ----

void Module::Open() {
    SEModule_base::Open();
    SetProcess(SE_ROUTINE(Module::ProcessStreaming));
}

void Module::Close() {
    if (m_slots != nullptr) SaveFile();
}

bool Module::SaveData() { return SaveFile(); }

void Module::OnPinChange(SEPin* pin) {
    switch (pin->Index()) {
        // [guide:data-file-name]
        case PinFileName:
            // A cut name as it is: the files saved under it are found again.
            if (!m_data_file.TakeNameFromPin(*this, PinFileName, m_file_name, kFileNameCapacity,
                                             se::CutName::AsGiven))
                Report(ReportWarning, "the File Name is kept to its first %d bytes, a longer one cut: %s",
                       kFileNameCapacity - 1, m_data_file.Name());
            LoadFile();
            break;
        // [guide:end]
        case PinClear:
            if (m_clear > 0) {
                m_data_file.Delete();
                ClearSlots();
            }
            break;
        case PinQueueLength: {
            const int32_t old_length = m_length;
            m_prev_length = m_length;
            m_length = LengthFromParameter(m_length_param);
            ResizeSlots();
            ReapplyKeptLoad(old_length);
            break;
        }
        default:
            break;
    }
    // Output streams while any input does.
    const bool input_streams = se::AnyStreams(*this, PinInput, PinClear);
    SetProcess(m_sleep.Report(*this, PinOutput, input_streams)
                   ? SE_ROUTINE(Module::ProcessStatic)
                   : SE_ROUTINE(Module::ProcessStreaming));
}

void Module::ProcessStatic(int32_t bufferOffset, int32_t sampleFrames) {
    ProcessStreaming(bufferOffset, sampleFrames);
    m_sleep.CountDown(*this, sampleFrames);
}

// ---- Queue engine ----

void Module::StepQueue(float value) {
    // The first step of an instance that has neither loaded nor resized
    // creates the buffer at the current length, as a load does.
    if (m_slots == nullptr) {
        ResizeSlots();
        if (m_slots == nullptr) return;
    }
    ForgetKeptLoad();
    m_slots[m_write] = value;
    m_write = (m_write + 1) % m_length;
    m_output_value = m_slots[m_read];
    m_read = (m_read + 1) % m_length;
}

void Module::ResizeSlots() {
    if (m_length < 1) m_length = 1;
    const int32_t old_length = m_prev_length;
    float* fresh = NewArrayOrNull<float>(static_cast<size_t>(m_length));
    if (fresh == nullptr) {
        // Out of memory: the queue keeps its buffer, length and indices.
        if (m_slots != nullptr) m_length = old_length;
        return;
    }
    std::memset(fresh, 0, static_cast<size_t>(m_length) * sizeof(float));
    if (m_slots != nullptr) {
        if (m_length < m_prev_length) m_prev_length = m_length;
        std::memcpy(fresh, m_slots, static_cast<size_t>(m_prev_length) * sizeof(float));
        delete[] m_slots;
    }
    m_slots = fresh;
    if (m_write > m_length - 1) {
        m_read = 0;
        m_write = m_length - 1;
    }
    if (m_read > m_length - 1) m_read = (m_write + 1) % m_length;
}

void Module::ClearSlots() {
    if (m_slots != nullptr)
        std::memset(m_slots, 0, static_cast<size_t>(m_length) * sizeof(float));
    ForgetKeptLoad();
    m_output_value = 0.0f;
    m_read = 0;
    m_write = m_length - 1;
}
