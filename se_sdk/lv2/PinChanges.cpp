// What the module is told of the ports, as pin changes at the clock of now:
// a control port's value as the value word of its pin, an audio input
// connected (streaming) or cut (a static 0), and at the first run every
// input in the start order.
#include <algorithm>
#include <bit>
#include <cmath>

#include "se_sdk/lv2/Adapter.h"

namespace se::lv2 {

uint32_t Adapter::RawValue(const ControlRoute& control) const {
    const float* buffer = Buffer(control.port);
    return std::bit_cast<uint32_t>(buffer != nullptr ? *buffer : control.default_value);
}

int32_t Adapter::ValueWord(const Port& port) const {
    const size_t index = static_cast<size_t>(&port - m_layout.ports.data());
    const float* buffer = Buffer(index);
    // Called when the value changed, never in every run: held to the range
    // the bundle's Turtle declares, NaN as the port's default.
    const float value = HeldValue(port, buffer != nullptr ? *buffer : port.default_value);
    switch (port.kind) {
        case PortKind::Choice: {
            const auto last = static_cast<float>(std::max<size_t>(port.choices.size(), 1) - 1);
            return static_cast<int32_t>(std::lround(std::clamp(value, 0.0f, last)));
        }
        case PortKind::Toggle: return value > 0.0f ? 1 : 0;
        default: return std::bit_cast<int32_t>(value);
    }
}

void Adapter::Send(int32_t pin, int32_t status, int32_t value) {
    if (m_sleeping) {
        // Asleep, the module missed the frames since: its clock comes first.
        m_sleeping = false;
        Request(m_record, RequestResume);
    }
    SeEventRecord event{m_clock, EventPinChange, status, value, pin};
    Request(m_record, RequestAddEvent, 0, 0, &event);
}

void Adapter::SendAudioStatus(size_t port) {
    const int32_t pin = m_layout.ports[port].pin;
    const bool connected = m_buffers[port] != nullptr;
    // Unconnected, the input is a static 0.
    if (!connected) std::fill_n(Block(pin), m_capacity, 0.0f);
    m_was_connected[port] = connected ? 1 : 0;
    m_planned = false;
    Send(pin, connected ? StatusStreaming : StatusStatic, 0);
}

void Adapter::SendControl(size_t port) {
    for (ControlRoute& control : m_controls) {
        if (control.port == port) control.seen = RawValue(control);
    }
    m_sent[port] = ValueWord(m_layout.ports[port]);
    Send(m_layout.ports[port].pin, StatusStatic, m_sent[port]);
}

void Adapter::SendStart() {
    m_started = true;
    m_planned = false;
    for (size_t port = 0; port < m_layout.ports.size(); ++port) {
        if (m_layout.ports[port].kind == PortKind::AudioIn) SendAudioStatus(port);
    }
    for (const int32_t entry : m_start_order) {
        if (entry >= 0) {
            SendControl(static_cast<size_t>(entry));
        } else {
            Send(m_layout.parameters[static_cast<size_t>(~entry)].pin, StatusStatic, 0);
        }
    }
}

void Adapter::SendChanges() {
    for (const AudioRoute& input : m_inputs) {
        if ((m_buffers[input.port] != nullptr) != (m_was_connected[input.port] != 0)) SendAudioStatus(input.port);
    }
    for (ControlRoute& control : m_controls) {
        const uint32_t raw = RawValue(control);
        if (raw == control.seen) continue;
        control.seen = raw;
        if (ValueWord(m_layout.ports[control.port]) != m_sent[control.port]) SendControl(control.port);
    }
}

}  // namespace se::lv2
