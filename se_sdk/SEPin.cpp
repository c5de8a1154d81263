/*
 * Gives a pin the place where its value lives and carries changes both ways. Init picks the
 * module's variable or the pin's own storage; ApplyValue then writes there through m_variable, by
 * datatype, before it tells the module, so OnPinChange already reads the new value.
 */
#include "se_sdk/SEPin.h"

#include <cstring>

#include "se_sdk/SEModule_base.h"

void SEPin::Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable) {
    m_module = module;
    m_index = index;
    m_datatype = datatype;
    m_variable = variable;
    m_status = StatusIdle;
    if (variable != nullptr) {
        std::memset(&m_storage, 0, sizeof m_storage);
        return;
    }
    switch (datatype) {
        case DatatypeEnum:
            m_storage.choice = 0;
            m_variable = &m_storage;
            break;
        case DatatypeBool:
            m_storage.boolean = 0;
            m_variable = &m_storage;
            break;
        case DatatypeAudio:
            // Asks the host for the buffer's address, so m_variable points to a pointer to
            // samples, not to the samples.
            m_storage.samples = reinterpret_cast<float*>(module->CallHost(HostGetPinBuffer, index));
            m_variable = &m_storage;
            break;
        case DatatypeFloat:
            std::memset(&m_storage, 0, sizeof m_storage);
            m_variable = &m_storage;
            break;
        default:
            break;
    }
}

void SEPin::ApplyValue(int32_t status, int32_t value) {
    m_status = status;
    switch (m_datatype) {
        case DatatypeEnum: {
            const auto choice = static_cast<uint16_t>(value & 0xFFFF);
            std::memcpy(m_variable, &choice, sizeof choice);
            break;
        }
        case DatatypeText:
            // The text itself is not stored here; the host is told to update it.
            m_module->CallHost(HostTextPinUpdate, m_index, value);
            break;
        case DatatypeBool: {
            const uint8_t flag = value != 0 ? 1 : 0;
            std::memcpy(m_variable, &flag, sizeof flag);
            break;
        }
        case DatatypeFloat:
            // The integer carries the float's bits: 0x3F800000 is stored as 1.0f.
            std::memcpy(m_variable, &value, sizeof value);
            break;
        default:
            break;
    }
    m_module->OnPinChange(this);
    // Reset after the notification, so the module still sees StatusStatic inside OnPinChange.
    if (status == StatusStatic) m_status = StatusIdle;
}

void SEPin::SendStatus(uint32_t clock, int32_t status) {
    m_module->CallHost(HostSetPinStatus, m_index, status,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(clock)));
}
