// Sound files through libsndfile.
#include <sndfile.h>

#include "SoundFile.h"

namespace modhost {

namespace {

// Owns the open file and closes it once, in Finish or, if that was never called, in the
// destructor, where a failed close goes unreported.
class SndfileWavWriter final : public SoundFileWriter {
public:
    explicit SndfileWavWriter(SNDFILE* file) : m_file(file) {}
    ~SndfileWavWriter() override {
        if (m_file != nullptr) sf_close(m_file);
    }

    bool Write(const float* interleaved, uint64_t frames) override {
        const auto count = static_cast<sf_count_t>(frames);
        // sf_writef_float counts frames, not samples. The first short write clears m_ok for good:
        // later calls write nothing, and Finish reports false even if the close succeeds.
        m_ok = m_ok && sf_writef_float(m_file, interleaved, count) == count;
        return m_ok;
    }

    // Call it once, after the last Write. Clearing m_file keeps the destructor from closing the
    // file again.
    bool Finish() override {
        const bool closed = sf_close(m_file) == 0;
        m_file = nullptr;
        return m_ok && closed;
    }

private:
    SNDFILE* m_file;
    bool m_ok = true;
};

}  // namespace

bool SoundFilesAvailable() { return true; }

// Use `contents` only after true: when the file turns out short, it is already filled in, with
// zeros where samples are missing.
bool ReadSoundFile(const std::string& path, SoundFileContents* contents, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, sf_strerror(nullptr) gives the reason of the failed open.
    if (file == nullptr) {
        *error = sf_strerror(nullptr);
        return false;
    }
    contents->sample_rate = info.samplerate;
    contents->channels = info.channels;
    contents->frames = static_cast<uint64_t>(info.frames);
    contents->samples.assign(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels),
                             0.0f);
    const sf_count_t got = sf_readf_float(file, contents->samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames) {
        *error = "the file ends before its header says it does";
        return false;
    }
    return true;
}

// The peak chunk is turned off before the handle is passed on, since that choice has to precede
// the first write. The returned writer then owns the handle.
std::unique_ptr<SoundFileWriter> CreateWavFile(const std::string& path, int channels,
                                               int sample_rate, std::string* error) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    // Float samples in more than two channels take WAVE_FORMAT_EXTENSIBLE,
    // which readers such as sox expect there.
    info.format = (channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        *error = sf_strerror(nullptr);
        return nullptr;
    }
    // The samples as the module produced them: no peak chunk to keep in step,
    // no clipping of values beyond +-1.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return std::make_unique<SndfileWavWriter>(file);
}

}  // namespace modhost
