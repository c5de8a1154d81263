// The ports: the routes of the audio and control ports that every run
// works through, the host's connections, and the plan of a direct run made
// from them.
#include <algorithm>

#include "se_sdk/lv2/Adapter.h"

namespace se::lv2 {

void Adapter::MakeRoutes(const std::vector<void*>& variables) {
    const auto pins = static_cast<size_t>(m_layout.pin_count);
    m_blocks.resize(pins);
    m_texts.resize(pins);
    m_output_static.assign(pins, 0);
    m_held.assign(pins, 0.0f);
    m_buffers.assign(m_layout.ports.size(), nullptr);
    m_sent.assign(m_layout.ports.size(), 0);
    m_was_connected.assign(m_layout.ports.size(), 0);
    for (const Port& port : m_layout.ports) {
        if (port.kind == PortKind::AudioIn || port.kind == PortKind::AudioOut) {
            m_blocks[static_cast<size_t>(port.pin)].reset(new float[m_capacity]());
            const auto pin = static_cast<size_t>(port.pin);
            const auto index = static_cast<size_t>(&port - m_layout.ports.data());
            void* variable = pin < variables.size() ? variables[pin] : nullptr;
            AudioRoute route{index, port.pin, variable, Block(port.pin), Block(port.pin)};
            (port.kind == PortKind::AudioIn ? m_inputs : m_outputs).push_back(route);
        } else if (port.kind == PortKind::Control || port.kind == PortKind::Choice ||
                   port.kind == PortKind::Toggle) {
            m_controls.push_back(ControlRoute{static_cast<size_t>(&port - m_layout.ports.data()), 0, port.default_value});
        }
    }
    // The plan's lists hold at most this, so that making it in `run`
    // allocates nothing.
    m_control_values.reserve(m_controls.size());
    m_direct_variables.reserve(m_inputs.size() + m_outputs.size());
    m_direct_in.reserve(m_inputs.size());
    m_direct_out.reserve(m_outputs.size());
}

void Adapter::Connect(uint32_t port, void* data) {
    if (port >= m_buffers.size() || m_buffers[port] == data) return;
    m_buffers[port] = data;
    m_planned = false;  // the next run makes the plan again
}

void Adapter::Plan() {
    m_planned = true;
    m_direct_frames = 0;
    if (!m_started) return;
    auto connected = [this](int32_t port) {
        return port >= 0 && m_buffers[static_cast<size_t>(port)] != nullptr;
    };
    // Without urid:map the atom ports are neither read nor written.
    auto sequence = [&](int32_t port) {
        return m_map != nullptr && connected(port)
                   ? static_cast<LV2_Atom_Sequence*>(m_buffers[static_cast<size_t>(port)])
                   : &m_no_sequence;
    };
    m_direct_atom_in = sequence(m_layout.atom_in);
    m_direct_atom_out = sequence(m_layout.atom_out);
    // An input connected or cut since the last run is first sent as such.
    for (const AudioRoute& input : m_inputs) {
        if ((m_buffers[input.port] != nullptr) != (m_was_connected[input.port] != 0)) return;
    }
    m_control_values.clear();
    for (const ControlRoute& control : m_controls) {
        const float* buffer = Buffer(control.port);
        m_control_values.push_back(buffer != nullptr ? buffer : &control.default_value);
    }
    // The pointers of Chunk at offset 0: an output with a variable and a
    // buffer is written in place, any other in its block and copied out.
    m_direct_variables.clear();
    m_direct_in.clear();
    m_direct_out.clear();
    for (AudioRoute& output : m_outputs) {
        float* buffer = Buffer(output.port);
        output.used = WrittenAtStart(output);
        if (output.variable != nullptr) m_direct_variables.push_back({output.variable, output.used});
        if (buffer != nullptr && output.used != buffer) m_direct_out.push_back({buffer, output.used});
    }
    // An input with a variable uses its buffer unless that overlaps what an
    // output is written to: the plan holds for runs shorter than the least
    // distance between the two.
    uintptr_t distance = uintptr_t{m_capacity} * sizeof(float);
    for (const AudioRoute& input : m_inputs) {
        float* buffer = Buffer(input.port);
        if (buffer == nullptr) {
            if (input.variable != nullptr) m_direct_variables.push_back({input.variable, input.block});
            continue;
        }
        if (input.variable == nullptr) {
            m_direct_in.push_back({input.block, buffer});
            continue;
        }
        m_direct_variables.push_back({input.variable, buffer});
        const auto begin = reinterpret_cast<uintptr_t>(buffer);
        for (const AudioRoute& output : m_outputs) {
            const auto written = reinterpret_cast<uintptr_t>(output.used);
            distance = std::min(distance, begin > written ? begin - written : written - begin);
        }
    }
    m_direct_frames = static_cast<uint32_t>(distance / sizeof(float));
}

}  // namespace se::lv2
