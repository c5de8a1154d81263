// The signals a scenario feeds into a module's audio inputs. Each signal
// gives the sample of any frame of the run, counted from the run's first
// frame, so a block can be filled wherever it starts.
//
// Every generator uses exact IEEE arithmetic (and fmod, which is exact), so
// a scenario produces the same input samples on every platform modhost is
// built for; only the sine's std::sin is the C library's.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace modhost {

struct ConstantSignal {
    double value = 0.0;
};

// offset + amplitude * sin(2 pi (frequency t + phase / 360))
struct SineSignal {
    double frequency = 1.0;  // Hz
    double amplitude = 1.0;
    double offset = 0.0;
    double phase = 0.0;  // degrees
};

// A rise from `from` to `to` over `period` seconds, repeated; with period 0
// a single rise over the whole run.
struct RampSignal {
    double from = 0.0;
    double to = 1.0;
    double period = 0.0;  // seconds
};

// Uniform white noise in [offset - amplitude, offset + amplitude), the same
// sequence for the same seed everywhere.
struct NoiseSignal {
    double amplitude = 1.0;
    double offset = 0.0;
    uint64_t seed = 1;
};

// `rate` pulses a second, each `width` seconds at `level`, `low` between
// them; the first pulse starts `delay` seconds into the run.
struct PulseSignal {
    double rate = 1.0;    // pulses per second
    double width = 0.01;  // seconds
    double level = 1.0;
    double low = 0.0;
    double delay = 0.0;  // seconds
};

// A sequence of levels, each held `hold` seconds, for clocks and inputs
// whose every sample should be known: after the last level the signal keeps
// it, or starts again from the first with `loop`. Levels may be any float,
// -0.0, infinities and NaN included.
struct StepsSignal {
    std::vector<double> values;
    double hold = 0.1;  // seconds
    bool loop = false;
};

// One channel of a sound file, frame by frame; silence (or the file again,
// with `loop`) after its end.
struct FileSignal {
    std::string path;  // as resolved for opening
    int channel = 1;   // counted from 1
    bool loop = false;
};

// A static input, as a host gives one that an upstream module holds still:
// the first level from frame 0, each further one from its frame on. The
// host announces every level with a static pin change at its frame.
struct StaticLevel {
    uint64_t frame = 0;
    double value = 0.0;
};
struct StaticSignal {
    std::vector<StaticLevel> levels;  // by frame, the first at frame 0
};

using SignalSpec = std::variant<ConstantSignal, SineSignal, RampSignal, NoiseSignal, PulseSignal,
                                StepsSignal, FileSignal, StaticSignal>;

class Signal {
public:
    virtual ~Signal() = default;
    // Writes the samples of frames first_frame .. first_frame + out.size() - 1.
    virtual void Fill(uint64_t first_frame, std::span<float> out) = 0;
    // A constant or static signal changes only where a pin change says so,
    // so its pin is reported static rather than streaming.
    virtual bool IsStatic() const { return false; }
};

struct SignalContext {
    double sample_rate = 44100.0;
    uint64_t frames = 0;  // length of the run
};

// Null, with the reason in `error`, when the signal cannot be made (a sound
// file that cannot be read, or sound files not supported by this build).
std::unique_ptr<Signal> MakeSignal(const SignalSpec& shape, const SignalContext& context,
                                   std::string* error);

// A short description for the summary, eg: "pulse 4 Hz, 0.02 s wide, level 1".
std::string DescribeSignal(const SignalSpec& shape);

}  // namespace modhost
