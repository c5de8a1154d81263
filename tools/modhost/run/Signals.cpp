/*
 * Computes the samples of a scenario's audio inputs. MakeSignal picks a generator by the
 * alternative held in the spec, and the run then calls its Fill block by block with absolute frame
 * numbers. Apart from Static, which keeps a cursor and needs its blocks in ascending order, the
 * generators work from the frame number alone, so block boundaries do not affect the samples.
 * Times given in seconds become fractional frame counts in double when a generator is built. Only
 * a sound file can make MakeSignal fail; DescribeSignal words the same spec without building
 * anything.
 */
#include "Signals.h"

#include <cmath>
#include <numbers>
#include <sstream>

#include "CountText.h"
#include "SoundFile.h"

namespace modhost {

namespace {

class Constant final : public Signal {
public:
    explicit Constant(const ConstantSignal& shape) : m_value(static_cast<float>(shape.value)) {}
    void Fill(uint64_t, std::span<float> out) override {
        for (float& sample : out) sample = m_value;
    }
    bool IsStatic() const override { return true; }

private:
    float m_value;
};

// At 4 frames a second, a 1 Hz sine with phase 0 has cycles 0, 0.25, 0.5, 0.75 and so gives about
// 0, 1, 0, -1 for amplitude 1. The sum with the offset is not clipped to +-1.
class Sine final : public Signal {
public:
    Sine(const SineSignal& shape, double sample_rate) : m_shape(shape), m_rate(sample_rate) {}
    void Fill(uint64_t first_frame, std::span<float> out) override {
        for (size_t i = 0; i < out.size(); ++i) {
            const double frame = static_cast<double>(first_frame + i);
            // The phase in cycles is reduced first, so that long runs keep
            // the precision of the first cycle.
            const double cycles =
                std::fmod(m_shape.frequency * frame / m_rate + m_shape.phase / 360.0, 1.0);
            out[i] = static_cast<float>(
                m_shape.offset + m_shape.amplitude * std::sin(2.0 * std::numbers::pi * cycles));
        }
    }

private:
    SineSignal m_shape;
    double m_rate;
};

// The position stays below 1, so a period starts at `from` and wraps before it gets to `to`: 0 to
// 1 over 1 s at 4 frames a second gives 0, 0.25, 0.5, 0.75, 0.
class Ramp final : public Signal {
public:
    Ramp(const RampSignal& shape, const SignalContext& context)
        : m_shape(shape),
          m_period_frames(shape.period > 0.0 ? shape.period * context.sample_rate
                                            : static_cast<double>(context.frames)) {}
    void Fill(uint64_t first_frame, std::span<float> out) override {
        for (size_t i = 0; i < out.size(); ++i) {
            const double frame = static_cast<double>(first_frame + i);
            // The period is 0 when neither the shape nor the run has a length; fmod by 0 would
            // give NaN, so the position is then held at 0.
            const double position =
                m_period_frames > 0.0 ? std::fmod(frame, m_period_frames) / m_period_frames : 0.0;
            out[i] = static_cast<float>(m_shape.from + (m_shape.to - m_shape.from) * position);
        }
    }

private:
    RampSignal m_shape;
    double m_period_frames;
};

// splitmix64's output function: a counter-based generator, so any frame's
// sample is found without running through the frames before it.
uint64_t Mix(uint64_t x) {
    // The unsigned arithmetic wraps modulo 2^64, which is well defined. Each step can be inverted,
    // so different inputs never give the same output.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The seed is mixed before the frame is combined with it. With the raw seed, seed 1 at frame 0 and
// seed 0 at frame 1 would both hash the value 1, and neighbouring seeds would share their samples
// in another order.
class Noise final : public Signal {
public:
    explicit Noise(const NoiseSignal& shape) : m_shape(shape), m_key(Mix(shape.seed)) {}
    void Fill(uint64_t first_frame, std::span<float> out) override {
        for (size_t i = 0; i < out.size(); ++i) {
            // 24 random bits: a uniform value in [0, 1) that a float holds exactly.
            const uint64_t bits = Mix(m_key ^ (first_frame + i)) >> 40;
            // 16777216 is 2^24, the number of values `bits` can take. Bits of 0 give offset -
            // amplitude, 8388608 gives unit 0.5 and so the offset itself, and the largest value
            // stays just under offset + amplitude before the narrowing to float.
            const double unit = static_cast<double>(bits) / 16777216.0;
            out[i] = static_cast<float>(m_shape.offset + m_shape.amplitude * (2.0 * unit - 1.0));
        }
    }

private:
    NoiseSignal m_shape;
    uint64_t m_key;
};

// At 8 frames a second, rate 2, width 0.25 and delay 0.5 give a period of 4 frames, a width of 2
// and a delay of 4: frames 4 and 5 are high, 6 and 7 low, 8 and 9 high. A period need not be
// whole: 5512.5 frames start pulses at 0, 5513 and 11025, with no drift building up. A width of a
// full period or more stays high once the delay is over.
class Pulse final : public Signal {
public:
    Pulse(const PulseSignal& shape, double sample_rate)
        : m_level(static_cast<float>(shape.level)),
          m_low(static_cast<float>(shape.low)),
          m_period_frames(sample_rate / shape.rate),
          m_width_frames(shape.width * sample_rate),
          m_delay_frames(shape.delay * sample_rate) {}
    void Fill(uint64_t first_frame, std::span<float> out) override {
        for (size_t i = 0; i < out.size(); ++i) {
            const double since_first = static_cast<double>(first_frame + i) - m_delay_frames;
            // The test for 0 must stay: fmod keeps the sign of its first argument, so frames
            // before the delay would give a negative remainder, below any positive width, and read
            // as high.
            const bool high =
                since_first >= 0.0 && std::fmod(since_first, m_period_frames) < m_width_frames;
            out[i] = high ? m_level : m_low;
        }
    }

private:
    float m_level;
    float m_low;
    double m_period_frames;
    double m_width_frames;
    double m_delay_frames;
};

// A hold of 0.5 s at 4 frames a second is 2 frames, so three levels play as 0, 0, 1, 1, 2, 2 by
// index. The hold must be above 0, since the frame number is divided by it.
class Steps final : public Signal {
public:
    Steps(const StepsSignal& shape, double sample_rate)
        : m_loop(shape.loop), m_hold_frames(shape.hold * sample_rate) {
        for (const double value : shape.values) m_levels.push_back(static_cast<float>(value));
    }
    void Fill(uint64_t first_frame, std::span<float> out) override {
        const uint64_t count = m_levels.size();
        for (size_t i = 0; i < out.size(); ++i) {
            auto level =
                static_cast<uint64_t>(static_cast<double>(first_frame + i) / m_hold_frames);
            // Past the list, index 3 of three levels becomes 0 with `loop` and 2 without. Both
            // forms need at least one level.
            if (level >= count) level = m_loop ? level % count : count - 1;
            out[i] = m_levels[static_cast<size_t>(level)];
        }
    }

private:
    std::vector<float> m_levels;  // never empty: the scenario refuses an empty list
    bool m_loop;
    double m_hold_frames;
};

class Static final : public Signal {
public:
    explicit Static(const StaticSignal& shape) : m_levels(shape.levels) {}
    void Fill(uint64_t first_frame, std::span<float> out) override {
        for (size_t i = 0; i < out.size(); ++i) {
            // The cursor only moves forward, so an earlier frame asked for later would get too
            // late a level. The loop can pass several entries at once: with levels at frames 0,
            // 100 and 100, frame 100 takes the last of them.
            const uint64_t frame = first_frame + i;
            while (m_next + 1 < m_levels.size() && m_levels[m_next + 1].frame <= frame) ++m_next;
            out[i] = static_cast<float>(m_levels[m_next].value);
        }
    }
    bool IsStatic() const override { return true; }

private:
    std::vector<StaticLevel> m_levels;  // never empty: the scenario gives frame 0 a level
    size_t m_next = 0;                  // the level of the last frame filled; blocks come in order
};

// File frames map one to one onto run frames, with no resampling.
class FileChannel final : public Signal {
public:
    FileChannel(std::vector<float> samples, bool loop)
        : m_samples(std::move(samples)), m_loop(loop) {}
    void Fill(uint64_t first_frame, std::span<float> out) override {
        const uint64_t length = m_samples.size();
        for (size_t i = 0; i < out.size(); ++i) {
            uint64_t frame = first_frame + i;
            // An empty file has nothing to wrap around, and a modulo by 0 is undefined; with or
            // without `loop` it plays as silence.
            if (m_loop && length > 0) frame %= length;
            out[i] = frame < length ? m_samples[static_cast<size_t>(frame)] : 0.0f;
        }
    }

private:
    std::vector<float> m_samples;
    bool m_loop;
};

// Reads the whole file into memory and keeps a single channel, so nothing is read from disk while
// blocks run. On failure `error` holds the path and the reason.
std::unique_ptr<Signal> MakeFileSignal(const FileSignal& shape, std::string* error) {
    SoundFileContents contents;
    std::string reason;
    if (!ReadSoundFile(shape.path, &contents, &reason)) {
        *error = "cannot read the sound file " + shape.path + ": " + reason;
        return nullptr;
    }
    if (shape.channel < 1 || shape.channel > contents.channels) {
        *error = "the sound file " + shape.path + " has " + std::to_string(contents.channels) +
                 " channel(s), no channel " + std::to_string(shape.channel);
        return nullptr;
    }
    std::vector<float> channel(static_cast<size_t>(contents.frames));
    const auto channels = static_cast<size_t>(contents.channels);
    for (size_t frame = 0; frame < channel.size(); ++frame) {
        // Picks one channel out of the interleaved samples: channel 2 of a stereo file at frame 3
        // is sample 3 * 2 + 1 = 7.
        channel[frame] = contents.samples[frame * channels + static_cast<size_t>(shape.channel - 1)];
    }
    return std::make_unique<FileChannel>(std::move(channel), shape.loop);
}

}  // namespace

// The visitor needs an overload for each alternative of SignalSpec, so a new kind of signal does
// not compile until it is handled here and in DescribeSignal. `error` is written only on the sound
// file path.
std::unique_ptr<Signal> MakeSignal(const SignalSpec& shape, const SignalContext& context,
                                   std::string* error) {
    struct Maker {
        const SignalContext& context;
        std::string* error;
        std::unique_ptr<Signal> operator()(const ConstantSignal& s) const {
            return std::make_unique<Constant>(s);
        }
        std::unique_ptr<Signal> operator()(const SineSignal& s) const {
            return std::make_unique<Sine>(s, context.sample_rate);
        }
        std::unique_ptr<Signal> operator()(const RampSignal& s) const {
            return std::make_unique<Ramp>(s, context);
        }
        std::unique_ptr<Signal> operator()(const NoiseSignal& s) const {
            return std::make_unique<Noise>(s);
        }
        std::unique_ptr<Signal> operator()(const PulseSignal& s) const {
            return std::make_unique<Pulse>(s, context.sample_rate);
        }
        std::unique_ptr<Signal> operator()(const StepsSignal& s) const {
            return std::make_unique<Steps>(s, context.sample_rate);
        }
        std::unique_ptr<Signal> operator()(const FileSignal& s) const {
            return MakeFileSignal(s, error);
        }
        std::unique_ptr<Signal> operator()(const StaticSignal& s) const {
            return std::make_unique<Static>(s);
        }
    };
    return std::visit(Maker{context, error}, shape);
}

// Offsets, phases, low levels and delays of 0 are left out, eg: "sine 440 Hz, amplitude 0.5".
// Numbers take the stream's default six significant digits, so the text is for reading and cannot
// restore the exact values.
std::string DescribeSignal(const SignalSpec& shape) {
    struct Describer {
        std::ostringstream& out;
        void operator()(const ConstantSignal& s) const { out << "constant " << s.value; }
        void operator()(const SineSignal& s) const {
            out << "sine " << s.frequency << " Hz, amplitude " << s.amplitude;
            if (s.offset != 0.0) out << ", offset " << s.offset;
            if (s.phase != 0.0) out << ", phase " << s.phase << " deg";
        }
        void operator()(const RampSignal& s) const {
            out << "ramp " << s.from << " to " << s.to;
            if (s.period > 0.0)
                out << " every " << s.period << " s";
            else
                out << " over the run";
        }
        void operator()(const NoiseSignal& s) const {
            out << "noise, amplitude " << s.amplitude;
            if (s.offset != 0.0) out << ", offset " << s.offset;
            out << ", seed " << s.seed;
        }
        void operator()(const PulseSignal& s) const {
            out << "pulses " << s.rate << " Hz, " << s.width << " s wide, level " << s.level;
            if (s.low != 0.0) out << ", low " << s.low;
            if (s.delay != 0.0) out << ", first at " << s.delay << " s";
        }
        void operator()(const StepsSignal& s) const {
            out << s.values.size() << " levels held " << s.hold << " s each";
            if (s.loop) out << ", looped";
        }
        void operator()(const FileSignal& s) const {
            out << "sound file " << s.path << ", channel " << s.channel;
            if (s.loop) out << ", looped";
        }
        void operator()(const StaticSignal& s) const {
            // front() needs at least one level; the count that follows covers the levels after it.
            out << "static " << s.levels.front().value;
            if (s.levels.size() > 1) out << ", then " << CountText(s.levels.size() - 1, "static change");
        }
    };
    std::ostringstream out;
    std::visit(Describer{out}, shape);
    return out.str();
}

}  // namespace modhost
