// One pin of an instance: where its value lives, its datatype and status.
#pragma once

#include <cstdint>

#include "se_sdk/se_protocol.h"

class SEModule_base;

// The datatype of pins beyond the module's descriptions: no storage, no value.
inline constexpr int32_t kDatatypeNone = -1;

class SEPin {
public:
    SEPin() {}  // sets nothing: Init sets every member
    virtual ~SEPin() {}

    // Chooses the pin's storage; called only by SEModule_base::Open.
    void Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable);
    // Stores a pin-change value at the datatype's width and notifies the module.
    void ApplyValue(int32_t status, int32_t value);
    // Reports this pin's status to the host for the frame at `clock`.
    void SendStatus(uint32_t clock, int32_t status);

    // What a module reads of a pin.
    int32_t Index() const { return m_index; }
    // PinStatus: as the last change set it; a static change is idle again
    // once OnPinChange returns.
    int32_t Status() const { return m_status; }
    bool Streams() const { return m_status == StatusStreaming; }
    void* Variable() const { return m_variable; }
    int32_t Datatype() const { return m_datatype; }

    // Storage for pins whose description names no variable: a choice index,
    // a boolean, a float or the address of the host's sample block.
    union Storage {
        uint8_t bytes[sizeof(void*) > 4 ? sizeof(void*) : 4];
        int16_t choice;
        uint8_t boolean;
        float value;
        float* samples;
    };

    // The pin's state, the kit's alone; no host sees it, so its order is the
    // kit's own.
    void* m_variable;
    SEModule_base* m_module;
    int32_t m_index;
    int32_t m_status;
    int32_t m_datatype;
    Storage m_storage;
};
