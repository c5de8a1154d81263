/*
 * Gathers the samples of a run as points and has gnuplot draw them, one panel per channel.
 * PlotTrace is set up with the run's length, which fixes how many frames share a pair of points,
 * and Consume then thins each block as it arrives. DrawPlot comes afterwards: it writes one script
 * holding the points and, for each image, the commands from WriteBody, then starts gnuplot on it.
 * A failure there ends in false with a note for the caller.
 */
#include "Plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <system_error>

namespace modhost {

namespace {

// Points per series: enough for a wide image, few enough for gnuplot.
constexpr uint64_t kMaxPoints = 12000;
// Inputs that turn more often than this are not drawn behind the outputs.
constexpr size_t kMaxReferenceTurns = 40;

constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c",
                                    "#9467bd", "#ff7f0e", "#8c564b"};

// A gnuplot string: single quotes take every character as it is, except
// the quote itself, which is doubled.
std::string GnuplotText(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

bool GnuplotOnPath() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
#if defined(_WIN32)
    const char separator = ';';
    const char* program = "gnuplot.exe";
#else
    const char separator = ':';
    const char* program = "gnuplot";
#endif
    std::stringstream entries(path);
    std::error_code error;
    for (std::string dir; std::getline(entries, dir, separator);) {
        // Empty entries are skipped; with the error code a directory that cannot be read counts as
        // no match and the search goes on.
        if (!dir.empty() &&
            std::filesystem::is_regular_file(std::filesystem::path(dir) / program, error)) {
            return true;
        }
    }
    return false;
}

std::string Extension(const std::string& image) {
    return std::filesystem::path(image).extension().string();
}

// Times the series turns from rising to falling or back.
size_t TurningPoints(const PlotTrace::Series& series) {
    size_t turns = 0;
    int direction = 0;
    for (size_t i = 1; i < series.values.size(); ++i) {
        // This is 1, 0 or -1. A flat step or a NaN gives 0 and keeps the last direction: the
        // values 0, 1, 1, 0, 1 turn twice.
        const int step =
            (series.values[i] > series.values[i - 1]) - (series.values[i] < series.values[i - 1]);
        if (step != 0 && direction != 0 && step != direction) ++turns;
        if (step != 0) direction = step;
    }
    return turns;
}

// The range of the series drawn in one panel, with a margin; a flat series
// gets room around it rather than gnuplot's warning.
std::string YRange(std::initializer_list<const PlotTrace::Series*> drawn) {
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    for (const PlotTrace::Series* series : drawn) {
        if (series == nullptr) continue;
        for (const float value : series->values) {
            // Infinities and NaN would spoil the range; if nothing finite is left, low and high
            // stay 0 and the range is -1:1.
            if (!std::isfinite(value)) continue;
            low = any ? std::min(low, static_cast<double>(value)) : value;
            high = any ? std::max(high, static_cast<double>(value)) : value;
            any = true;
        }
    }
    // Values from 0 to 10 give -1:11; a flat 0.5 gives -0.5:1.5.
    const double margin = high > low ? (high - low) * 0.1 : 1.0;
    std::ostringstream range;
    range << low - margin << ":" << high + margin;
    return range.str();
}

// Writes the commands for one image, reading the $c0, $c1 blocks that DrawPlot put at the top of
// the script. Settings in gnuplot last from one panel to the next, so each panel sets or unsets
// what differs, and the end clears arrows and labels for the next image.
void WriteBody(const PlotTrace& trace, const PlotRequest& request, std::ostream& out) {
    const auto& all = trace.AllSeries();
    const size_t panels = all.size();
    // The line break between title and subtitle stands in double quotes, because gnuplot's single
    // quotes would print the backslash and n as they are.
    out << "set multiplot layout " << panels << ",1 margins 0.08,0.97,0.07,"
        << (panels > 2 ? 0.88 : 0.82) << " spacing 0,0.015 title " << GnuplotText(request.title)
        << (request.subtitle.empty() ? "" : " . \"\\n\" . " + GnuplotText(request.subtitle)) << "\n"
        << "set xrange [0:" << request.seconds << "]\n"
        << "set grid xtics ytics lc rgb \"#e0e0e0\"\n"
        << "set key top left opaque box lc rgb \"#cccccc\"\n";

    // Set before the first panel and left on, so the lines run through every panel. Frame 24000 at
    // 48000 Hz stands at 0.5 s.
    for (const SentChange& change : request.changes) {
        if (!change.timed) continue;
        const double at = static_cast<double>(change.frame) / request.sample_rate;
        out << "set arrow from " << at << ", graph 0 to " << at
            << ", graph 1 nohead dt 2 lw 1.2 lc rgb \"#555555\" front\n";
    }
    // A reference for the outputs: the first input, faint, behind them, if
    // it is slow enough to compare with rather than cover them.
    auto reference = std::find_if(all.begin(), all.end(),
                                  [](const PlotTrace::Series& s) { return !s.channel.output; });
    // Exactly 40 turns still pass. From here on all.end() means that no reference is drawn.
    if (reference != all.end() && TurningPoints(*reference) > kMaxReferenceTurns)
        reference = all.end();
    const std::string style = trace.EverySample() ? "steps" : "lines";
    for (size_t p = 0; p < panels; ++p) {
        const PlotTrace::Series& series = all[p];
        const bool last = p + 1 == panels;
        // An output panel also holds the reference drawn behind it.
        const PlotTrace::Series* behind =
            series.channel.output && reference != all.end() ? &*reference : nullptr;
        // The reference counts in the range too, or it could run out of the panel.
        out << "set yrange [" << YRange({&series, behind}) << "]\n"
            << (series.channel.output ? "set key\n" : "unset key\n");
        // The panels share one time range, so only the last shows its numbers.
        out << (last ? "set format x \"%g\"\nset xlabel \"time (s)\"\n"
                     : "set format x \"\"\nunset xlabel\n")
            << "set ylabel " << GnuplotText(series.channel.name) << "\n";
        if (p == 0) {
            // The labels go over the first panel, staggered so that
            // changes close together stay readable.
            int n = 0;
            for (const SentChange& change : request.changes) {
                if (!change.timed) continue;
                const double at = static_cast<double>(change.frame) / request.sample_rate;
                ++n;
                out << "set label " << n << " " << GnuplotText(change.pin_name + " " + change.shown)
                    << " at " << at << ", graph 1 offset 0.4," << (n % 2 == 1 ? 0.8 : 1.9)
                    << " left font ',9' tc rgb '#333333'\n";
            }
        } else if (p == 1) {
            // Labels would otherwise be repeated in the second panel and those below.
            out << "unset label\n";
        }
        const std::string colour = kColours[p % std::size(kColours)];
        out << "plot ";
        // Plotted first, because gnuplot draws in the order given and later lines cover earlier
        // ones.
        if (behind != nullptr) {
            out << "$c" << (reference - all.begin()) << " using 1:2 with " << style
                << " lw 1 lc rgb \"#bbbbbb\" title " << GnuplotText(reference->channel.name)
                << ", ";
        }
        out << "$c" << p << " using 1:2 with " << style << " lw 1.6 lc rgb \"" << colour << "\" "
            << (series.channel.output ? "title " + GnuplotText(series.channel.name) : "notitle")
            << "\n";
    }
    out << "unset multiplot\nunset arrow\nunset label\n";
}

}  // namespace

// A stretch is the number of frames drawn as one low and one high point. With 48000 frames, (48000
// + 5999) / 6000 gives 8, so 6000 stretches make 12000 points. The lower bound of 1 keeps the
// stretch from being zero for an empty run.
PlotTrace::PlotTrace(const std::vector<AudioChannel>& channels, uint64_t frames, int sample_rate)
    : m_low(channels.size()),
      m_high(channels.size()),
      m_stretch(std::max<uint64_t>(1, (frames + kMaxPoints / 2 - 1) / (kMaxPoints / 2))),
      m_sample_rate(sample_rate) {
    // From 6001 to 12000 frames the division gives 2, yet one point a frame still fits the limit.
    if (frames <= kMaxPoints) m_stretch = 1;
    for (const AudioChannel& channel : channels) m_series.push_back(Series{channel, {}, {}});
}

// Expects the channels in the constructor's order. The low and high of an unfinished stretch live
// in members, so a stretch may span blocks.
void PlotTrace::Consume(uint64_t first_frame, std::span<const std::span<const float>> channels) {
    for (size_t c = 0; c < channels.size(); ++c) {
        Series& series = m_series[c];
        for (size_t i = 0; i < channels[c].size(); ++i) {
            const uint64_t frame = first_frame + i;
            const float sample = channels[c][i];
            if (m_stretch == 1) {
                series.times.push_back(static_cast<double>(frame) / m_sample_rate);
                series.values.push_back(sample);
                continue;
            }
            const uint64_t within = frame % m_stretch;
            if (within == 0) m_low[c] = m_high[c] = sample;
            m_low[c] = std::min(m_low[c], sample);
            m_high[c] = std::max(m_high[c], sample);
            if (within == m_stretch - 1 || i + 1 == channels[c].size()) {
                // Replaced until the stretch is complete: its last block
                // leaves the final low and high.
                const double at = static_cast<double>(frame - within) / m_sample_rate;
                // The same division yields the same double, so the exact comparison holds. With a
                // stretch of 8 and blocks of 4, frames 0 to 3 add two points at time 0 and frames
                // 4 to 7 overwrite them.
                if (series.times.size() >= 2 && series.times[series.times.size() - 2] == at) {
                    series.values[series.values.size() - 2] = m_low[c];
                    series.values.back() = m_high[c];
                } else {
                    series.times.insert(series.times.end(), {at, at});
                    series.values.insert(series.values.end(), {m_low[c], m_high[c]});
                }
            }
        }
    }
}

bool DrawPlot(const PlotTrace& trace, const PlotRequest& request, const std::string& script,
              std::string* note) {
    // Checked first, so that no script is written when nothing can draw it.
    if (!GnuplotOnPath()) {
        *note = "no plot: gnuplot was not found on PATH";
        return false;
    }
    std::ofstream out(script, std::ios::trunc);
    out << "# " << request.title << "\n# Drawn by modhost run; redraw with: gnuplot " << script
        << "\n";
    const auto& all = trace.AllSeries();
    char number[64];
    for (size_t c = 0; c < all.size(); ++c) {
        out << "$c" << c << " << EOD\n";
        for (size_t i = 0; i < all[c].times.size(); ++i) {
            // Nine significant digits are enough to give back a finite float exactly.
            std::snprintf(number, sizeof number, "%.7f %.9g\n", all[c].times[i],
                          static_cast<double>(all[c].values[i]));
            out << number;
        }
        out << "EOD\n";
    }
    // Three channels give 150 + 570 = 720.
    const int height = 150 + 190 * static_cast<int>(all.size());
    for (const std::string& image : request.images) {
        // Any extension but a lower-case .svg is drawn as PNG.
        if (Extension(image) == ".svg") {
            out << "set terminal svg size 1400," << height
                << " dynamic noenhanced font \"Sans,11\"\n";
        } else {
            out << "set terminal pngcairo size 1400," << height << " noenhanced font \"Sans,10\"\n";
        }
        out << "set output " << GnuplotText(image) << "\n";
        WriteBody(trace, request, out);
        out << "unset output\n";
    }
    // Closing flushes the script before gnuplot reads it, and an earlier failure to open or write
    // is still set in the stream and seen by the test below.
    out.close();
    if (!out) {
        *note = "no plot: cannot write " + script;
        return false;
    }
    const int status = std::system(("gnuplot " + script).c_str());
    if (status != 0) {
        *note = "no plot: gnuplot failed on " + script + " (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

}  // namespace modhost
