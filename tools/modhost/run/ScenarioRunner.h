// Drives one hosted instance through a scenario, the way a host does: sets
// the sample rate and block size, opens and resumes the instance, then for
// each block sends the pin changes that fall into it (stamped with their
// frame's sample-clock time), fills the audio inputs from their signals,
// calls the block entry and hands every audio pin's samples to the sinks;
// at the end it closes the instance.
//
// Sleep requests are recorded and the blocks keep coming: modhost runs the
// module for the whole scenario, so that its output can be seen throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Scenario.h"
#include "Signals.h"
#include "host/HostedInstance.h"

namespace modhost {

// An audio pin of the module, in pin order: the channels of a run.
struct AudioChannel {
    int32_t pin = 0;
    std::string name;
    bool output = false;
};

std::vector<AudioChannel> AudioChannels(const std::vector<sehost::PinInfo>& pins);

// Receives the samples of every block: one span per channel, same length.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual void Consume(uint64_t first_frame,
                         std::span<const std::span<const float>> channels) = 0;
};

struct SentChange {
    uint64_t frame = 0;
    std::string pin_name;
    std::string shown;   // the value, or the status of an audio input
    bool timed = false;  // from [[changes]] rather than the values at frame 0
};

struct RunLog {
    uint64_t frames = 0;
    uint64_t blocks = 0;
    std::vector<SentChange> sent;
};

// Frames in each pin's sample block: the largest block a scenario may ask for.
inline constexpr int32_t kMaxBlockFrames = 65536;

class ScenarioRunner {
public:
    // One signal per entry of scenario.inputs, in the same order.
    ScenarioRunner(sehost::HostedInstance& instance, const Scenario& scenario,
                   std::vector<std::unique_ptr<Signal>> signals);

    // `progress` is told the frames done after every block.
    RunLog Run(std::span<BlockSink* const> sinks, const std::function<void(uint64_t)>& progress);

private:
    struct PendingEvent {
        uint64_t frame;
        std::function<void(uint32_t time)> send;
        SentChange shown;
    };

    std::vector<PendingEvent> Schedule();
    void Send(const PinSetting& setting, uint32_t time);

    sehost::HostedInstance& m_instance;
    const Scenario& m_scenario;
    std::vector<std::unique_ptr<Signal>> m_signals;
    std::vector<AudioChannel> m_channels;
};

}  // namespace modhost
