/*
 * Plays a resolved scenario on one hosted instance. Schedule lays the audio statuses, the initial
 * values and the timed changes in one list by frame, and Run steps through the blocks with a
 * single cursor into that list, so a block's changes are sent before its samples are computed.
 * Signals pair with scenario.inputs, and channel spans with m_channels, by index alone. The
 * instance and the scenario are held by reference and must outlive the runner.
 */
#include "ScenarioRunner.h"

#include <algorithm>

#include "se_sdk/se_protocol.h"

namespace modhost {

// Inputs and outputs both get a channel. An unnamed pin is labelled by its index, eg: "pin 3".
std::vector<AudioChannel> AudioChannels(const std::vector<sehost::PinInfo>& pins) {
    std::vector<AudioChannel> channels;
    for (const sehost::PinInfo& pin : pins) {
        if (pin.datatype != DatatypeAudio) continue;
        channels.push_back(AudioChannel{pin.index,
                                        pin.name.value_or("pin " + std::to_string(pin.index)),
                                        pin.direction == DirectionOutput});
    }
    return channels;
}

ScenarioRunner::ScenarioRunner(sehost::HostedInstance& instance, const Scenario& scenario,
                               std::vector<std::unique_ptr<Signal>> signals)
    : m_instance(instance),
      m_scenario(scenario),
      m_signals(std::move(signals)),
      m_channels(AudioChannels(instance.Pins())) {}

// Reads only the field that belongs to the datatype; a datatype with no case here sends nothing.
void ScenarioRunner::Send(const PinSetting& setting, uint32_t time) {
    switch (setting.datatype) {
        // The samples carry the level; the change says they hold still.
        case DatatypeAudio: m_instance.SendPinChange(setting.pin, StatusStatic, 0, time); break;
        case DatatypeFloat: m_instance.SetFloat(setting.pin, setting.number, time); break;
        case DatatypeEnum: m_instance.SetChoice(setting.pin, setting.choice, time); break;
        case DatatypeBool: m_instance.SetBool(setting.pin, setting.choice != 0, time); break;
        case DatatypeText: m_instance.SetText(setting.pin, setting.text, time); break;
    }
}

// Run's cursor relies on this order. Nothing is sorted here: the frame 0 events come first, and
// scenario.changes must already be by frame. The lambdas capture `this` and hold their own copies
// of the settings.
std::vector<ScenarioRunner::PendingEvent> ScenarioRunner::Schedule() {
    std::vector<PendingEvent> events;
    // First the audio inputs announce how their samples behave (a constant
    // or static signal is static, anything else streams), so that the
    // module knows its streams when the other pins get their values.
    for (size_t i = 0; i < m_scenario.inputs.size(); ++i) {
        const AudioInput& input = m_scenario.inputs[i];
        const int32_t status = m_signals[i]->IsStatic() ? StatusStatic : StatusStreaming;
        events.push_back({0,
                          [this, pin = input.pin, status](uint32_t time) {
                              m_instance.SendPinChange(pin, status, 0, time);
                          },
                          SentChange{0, input.pin_name,
                                     status == StatusStatic ? "static" : "streaming", false}});
    }
    for (const PinSetting& setting : m_scenario.initial) {
        events.push_back({0, [this, setting](uint32_t time) { Send(setting, time); },
                          SentChange{0, setting.pin_name, setting.shown, false}});
    }
    for (const TimedChange& change : m_scenario.changes) {
        events.push_back(
            {change.frame, [this, setting = change.setting](uint32_t time) { Send(setting, time); },
             SentChange{change.frame, change.setting.pin_name, change.setting.shown, true}});
    }
    return events;
}

RunLog ScenarioRunner::Run(std::span<BlockSink* const> sinks,
                           const std::function<void(uint64_t)>& progress) {
    RunLog log;
    m_instance.SetSampleClock(m_scenario.start_clock);
    m_instance.SetSampleRate(static_cast<float>(m_scenario.sample_rate));
    m_instance.SetBlockSize(m_scenario.block_size);
    m_instance.Open();
    m_instance.Resume();

    const std::vector<PendingEvent> events = Schedule();
    size_t next_event = 0;
    std::vector<std::span<const float>> channels(m_channels.size());
    // The last block may be shorter: 100 frames at block size 64 run as 64 and 36. The block size
    // must be at least 1, or `frame` would not advance. With 0 frames nothing is sent, yet the
    // instance is still opened and closed.
    for (uint64_t frame = 0; frame < m_scenario.frames;) {
        const auto frames = static_cast<int32_t>(std::min<uint64_t>(
            static_cast<uint64_t>(m_scenario.block_size), m_scenario.frames - frame));
        // Events go out ahead of the block they fall into, no earlier: an
        // event queued for a later block would keep the instance awake.
        while (next_event < events.size() &&
               events[next_event].frame < frame + static_cast<uint64_t>(frames)) {
            // With blocks of 64, a change at frame 70 goes out before the block of frames 64 to
            // 127, stamped start_clock + 70; the 32-bit sum may wrap. Changes at or past the
            // scenario's end are neither sent nor logged.
            const PendingEvent& event = events[next_event++];
            event.send(m_scenario.start_clock + static_cast<uint32_t>(event.frame));
            log.sent.push_back(event.shown);
        }
        for (size_t i = 0; i < m_scenario.inputs.size(); ++i) {
            m_signals[i]->Fill(frame, m_instance.Samples(m_scenario.inputs[i].pin).first(frames));
        }
        m_instance.RunBlock(0, frames);
        for (size_t c = 0; c < m_channels.size(); ++c) {
            channels[c] = m_instance.Samples(m_channels[c].pin).first(frames);
        }
        for (BlockSink* sink : sinks) sink->Consume(frame, channels);
        frame += static_cast<uint64_t>(frames);
        ++log.blocks;
        log.frames = frame;
        if (progress) progress(frame);
    }
    m_instance.Close();
    return log;
}

}  // namespace modhost
