// The sound-file steps of the LV2 host tests, through libsndfile:
//   wav_tool pick IN OUT CHANNEL...   the channels (from 1) as a 32-bit float WAV
//   wav_tool raw IN CHANNEL OUT       one channel's samples as raw floats
//   wav_tool repeat IN OUT TIMES      every channel, played TIMES over, as a 32-bit float WAV
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "wav_tool: %s\n", message.c_str());
    return 2;
}

// Loads the whole file as interleaved floats, so three stereo frames fill six elements. It fails
// when the file cannot be opened or yields fewer frames than its header announced. The info is
// zeroed first because libsndfile expects a format of 0 when opening for reading.
bool Read(const char* path, SF_INFO* info, std::vector<float>* samples) {
    *info = SF_INFO{};
    SNDFILE* file = sf_open(path, SFM_READ, info);
    if (file == nullptr) return false;
    samples->resize(static_cast<size_t>(info->frames * info->channels));
    const sf_count_t read = sf_readf_float(file, samples->data(), info->frames);
    sf_close(file);
    return read == info->frames;
}

// Channel numbers from 1, or an empty list when one is out of range.
std::vector<int> Channels(char** first, char** last, int channels) {
    std::vector<int> picked;
    for (char** arg = first; arg != last; ++arg) {
        const int channel = std::atoi(*arg);
        // Text that is not a number becomes 0 in atoi and is refused here too. One bad argument
        // discards the whole list, which main reports as no such channel.
        if (channel < 1 || channel > channels) return {};
        picked.push_back(channel - 1);
    }
    return picked;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        return Fail("usage: wav_tool pick IN OUT CHANNEL... | wav_tool raw IN CHANNEL OUT | "
                    "wav_tool repeat IN OUT TIMES");
    }
    const std::string command = argv[1];
    SF_INFO info;
    std::vector<float> samples;
    if (!Read(argv[2], &info, &samples)) return Fail(std::string("cannot read ") + argv[2]);
    const bool pick = command == "pick" || command == "repeat";
    if (!pick && command != "raw") return Fail("unknown command " + command);
    std::vector<int> channels;
    int times = 1;
    if (command == "repeat") {
        times = std::atoi(argv[4]);
        if (times < 1) return Fail(std::string("not a number of times: ") + argv[4]);
        for (int channel = 0; channel < info.channels; ++channel) channels.push_back(channel);
    } else {
        channels = pick ? Channels(argv + 4, argv + argc, info.channels) : Channels(argv + 3, argv + 4, info.channels);
    }
    if (channels.empty()) return Fail("no such channel");
    std::vector<float> out;
    for (int time = 0; time < times; ++time) {
        for (sf_count_t frame = 0; frame < info.frames; ++frame) {
            for (const int channel : channels) out.push_back(samples[static_cast<size_t>(frame * info.channels + channel)]);
        }
    }
    info.frames *= times;
    if (!pick) {
        FILE* file = std::fopen(argv[4], "wb");
        if (file == nullptr) return Fail(std::string("cannot write ") + argv[4]);
        const size_t written = std::fwrite(out.data(), sizeof(float), out.size(), file);
        return std::fclose(file) == 0 && written == out.size() ? 0 : Fail("write failed");
    }
    SF_INFO out_info{};
    out_info.samplerate = info.samplerate;
    out_info.channels = static_cast<int>(channels.size());
    out_info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(argv[3], SFM_WRITE, &out_info);
    if (file == nullptr) return Fail(std::string("cannot write ") + argv[3]);
    const sf_count_t written = sf_writef_float(file, out.data(), info.frames);
    sf_close(file);
    return written == info.frames ? 0 : Fail("write failed");
}
