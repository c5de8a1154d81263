// The run: a direct run of one block call by the plan where it holds,
// otherwise the general one, cut into chunks at the atom input's events and
// at the blocks' size, and the notify output written after it.
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "se_sdk/lv2/Adapter.h"

namespace se::lv2 {

void Adapter::Chunk(uint32_t offset, uint32_t frames) {
    if (m_sleeping) {
        // Asleep with every output static: the outputs keep their values.
        for (const AudioRoute& output : m_outputs) {
            float* buffer = Buffer(output.port);
            if (buffer != nullptr) std::fill_n(buffer + offset, frames, m_held[static_cast<size_t>(output.pin)]);
        }
        m_clock += frames;
        return;
    }
    // A pin whose description names a variable works on the port's buffer
    // itself; the module keeps the blocks of the others, which are copied
    // in and out around the block call, as is an input whose buffer the
    // host also gives an output (in place).
    for (AudioRoute& output : m_outputs) {
        float* buffer = Buffer(output.port);
        output.used = output.variable != nullptr && buffer != nullptr ? buffer + offset : output.block;
        if (output.variable != nullptr) std::memcpy(output.variable, &output.used, sizeof output.used);
    }
    for (AudioRoute& input : m_inputs) {
        float* buffer = Buffer(input.port);
        input.used = input.block;
        if (buffer != nullptr) {
            float* samples = buffer + offset;
            if (input.variable != nullptr && !SharesAnOutput(samples, frames)) {
                input.used = samples;
            } else {
                std::memcpy(input.block, samples, frames * sizeof(float));
            }
        }
        if (input.variable != nullptr) std::memcpy(input.variable, &input.used, sizeof input.used);
    }
    // Only a request to sleep made in the block call counts: one made
    // outside it (at open, when the block length is set) is dropped.
    m_sleep_requested = false;
    m_record->block(m_record, 0, static_cast<int32_t>(frames));
    m_clock += frames;
    for (const AudioRoute& output : m_outputs) {
        float* buffer = Buffer(output.port);
        if (buffer != nullptr && output.used != buffer + offset)
            std::memcpy(buffer + offset, output.used, frames * sizeof(float));
    }
    if (m_sleep_requested) CheckSleep(frames);
}

void Adapter::CheckSleep(uint32_t frames) {
    m_sleep_requested = false;
    for (const AudioRoute& output : m_outputs) {
        if (m_output_static[static_cast<size_t>(output.pin)] == 0) return;
    }
    m_sleeping = true;
    for (const AudioRoute& output : m_outputs) m_held[static_cast<size_t>(output.pin)] = output.used[frames - 1];
}

bool Adapter::SharesAnOutput(const float* samples, uint32_t frames) const {
    const auto begin = reinterpret_cast<uintptr_t>(samples);
    const uintptr_t bytes = frames * sizeof(float);
    for (const AudioRoute& output : m_outputs) {
        const auto written = reinterpret_cast<uintptr_t>(output.used);
        if (begin < written + bytes && written < begin + bytes) return true;
    }
    return false;
}

void Adapter::Produce(uint32_t offset, uint32_t frames) {
    while (frames > 0) {
        const uint32_t run = std::min(frames, m_capacity);
        Chunk(offset, run);
        offset += run;
        frames -= run;
    }
}

void Adapter::Notify(uint32_t frames) {
    if (m_layout.atom_out < 0 || m_map == nullptr) return;
    auto* sequence = static_cast<LV2_Atom_Sequence*>(m_buffers[static_cast<size_t>(m_layout.atom_out)]);
    if (sequence == nullptr) return;
    lv2_atom_forge_set_buffer(&m_forge, reinterpret_cast<uint8_t*>(sequence),
                              sizeof(LV2_Atom) + sequence->atom.size);
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_sequence_head(&m_forge, &frame, 0);
    if (m_notify_pending) {
        m_notify_pending = false;
        for (size_t k = 0; k < m_layout.parameters.size(); ++k) {
            const TextParameter& parameter = m_layout.parameters[k];
            const char* text = m_texts[static_cast<size_t>(parameter.pin)].get();
            LV2_Atom_Forge_Frame set;
            lv2_atom_forge_frame_time(&m_forge, frames > 0 ? frames - 1 : 0);
            lv2_atom_forge_object(&m_forge, &set, 0, m_urids.patch_set);
            lv2_atom_forge_key(&m_forge, m_urids.patch_property);
            lv2_atom_forge_urid(&m_forge, m_parameter_urids[k]);
            lv2_atom_forge_key(&m_forge, m_urids.patch_value);
            if (parameter.is_path) {
                lv2_atom_forge_path(&m_forge, text, static_cast<uint32_t>(std::strlen(text)));
            } else {
                lv2_atom_forge_string(&m_forge, text, static_cast<uint32_t>(std::strlen(text)));
            }
            lv2_atom_forge_pop(&m_forge, &set);
        }
    }
    lv2_atom_forge_pop(&m_forge, &frame);
}

inline bool Adapter::RunDirect(uint32_t frames) {
    if (frames == 0 || frames > m_direct_frames || m_sleeping) return false;
    // A notice waits for a notify output; without one it keeps waiting.
    if (m_notify_pending && m_direct_atom_out != &m_no_sequence) return false;
    // An event on the atom input, of whatever kind, splits the run.
    if (m_direct_atom_in->atom.size > sizeof(LV2_Atom_Sequence_Body)) return false;
    for (size_t k = 0; k < m_control_values.size(); ++k) {
        if (std::bit_cast<uint32_t>(*m_control_values[k]) != m_controls[k].seen) return false;
    }
    // The notify output is an empty sequence, as Notify writes it with
    // nothing to send; one without room for that is left as it is.
    LV2_Atom_Sequence* notify = m_direct_atom_out;
    if (notify->atom.size >= sizeof(LV2_Atom_Sequence_Body)) {
        notify->atom.size = sizeof(LV2_Atom_Sequence_Body);
        notify->atom.type = m_urids.atom_sequence;
        notify->body.unit = 0;
        notify->body.pad = 0;
    }
    for (const VariableWrite& write : m_direct_variables)
        std::memcpy(write.variable, &write.samples, sizeof write.samples);
    for (const Copy& copy : m_direct_in) std::memcpy(copy.to, copy.from, frames * sizeof(float));
    m_sleep_requested = false;  // as in Chunk
    m_record->block(m_record, 0, static_cast<int32_t>(frames));
    m_clock += frames;
    for (const Copy& copy : m_direct_out) std::memcpy(copy.to, copy.from, frames * sizeof(float));
    if (m_sleep_requested) {
        for (AudioRoute& output : m_outputs) output.used = WrittenAtStart(output);
        CheckSleep(frames);
    }
    return true;
}

void Adapter::Run(uint32_t frames) {
    m_gate.EnterRun();
    if (!m_planned) Plan();
    if (!RunDirect(frames)) RunGeneral(frames);
    m_gate.LeaveRun();
}

void Adapter::RunGeneral(uint32_t frames) {
    if (!m_started) {
        SendStart();
    } else {
        SendChanges();
    }
    uint32_t done = 0;
    const auto* sequence = m_layout.atom_in >= 0 && m_map != nullptr
                               ? static_cast<const LV2_Atom_Sequence*>(m_buffers[static_cast<size_t>(m_layout.atom_in)])
                               : nullptr;
    if (sequence != nullptr) {
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
            const int64_t at = std::clamp<int64_t>(event->time.frames, done, frames);
            Produce(done, static_cast<uint32_t>(at) - done);
            done = static_cast<uint32_t>(at);
            HandleMessage(&event->body);
        }
    }
    Produce(done, frames - done);
    Notify(frames);
}

}  // namespace se::lv2
