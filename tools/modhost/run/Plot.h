// The plot of a run: every audio pin over time, one panel each (inputs
// first, in pin order, then outputs), with the timed pin changes marked by
// labelled vertical lines. modhost writes a self-contained gnuplot script
// (plot.gp, data included) and runs the gnuplot program found on PATH on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScenarioRunner.h"

namespace modhost {

// Collects the points to draw. Runs longer than the plot has room for are
// drawn as each stretch's lowest and highest sample, so short pulses stay
// visible.
class PlotTrace final : public BlockSink {
public:
    PlotTrace(const std::vector<AudioChannel>& channels, uint64_t frames, int sample_rate);

    void Consume(uint64_t first_frame, std::span<const std::span<const float>> channels) override;

    struct Series {
        AudioChannel channel;
        std::vector<double> times;  // seconds
        std::vector<float> values;
    };
    const std::vector<Series>& AllSeries() const { return m_series; }
    bool EverySample() const { return m_stretch == 1; }

private:
    std::vector<Series> m_series;
    std::vector<float> m_low, m_high;
    uint64_t m_stretch;  // frames per plotted stretch
    double m_sample_rate;
};

struct PlotRequest {
    std::string title;
    std::string subtitle;             // eg: the values at the start
    std::vector<SentChange> changes;  // the timed ones are marked
    double seconds = 0.0;             // the run's length
    int sample_rate = 0;
    std::vector<std::string> images;  // "plot.png", "plot.svg": by extension
};

// Writes `script` (relative to the current directory, like the images) and
// runs gnuplot on it. False, with a one-line note, when there is no gnuplot
// or it fails.
bool DrawPlot(const PlotTrace& trace, const PlotRequest& request, const std::string& script,
              std::string* note);

}  // namespace modhost
