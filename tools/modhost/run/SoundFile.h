// Sound files through libsndfile: reading a file as an input signal and
// writing a run's audio pins as one multi-channel 32-bit float WAV file.
// Builds without libsndfile (mingw has none) use SoundFile_none.cpp, where
// every operation fails with the reason, so the caller leaves that output or
// input out and says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace modhost {

// False in builds without libsndfile.
bool SoundFilesAvailable();

struct SoundFileContents {
    double sample_rate = 0.0;
    int channels = 0;
    uint64_t frames = 0;
    std::vector<float> samples;  // interleaved: frame 0's channels, then frame 1's, ...
};

// False, with the reason in `error`, when the file cannot be opened or read
// as a sound file.
bool ReadSoundFile(const std::string& path, SoundFileContents* contents, std::string* error);

// A WAV file of 32-bit float samples, written block by block; with more
// than two channels as WAVE_FORMAT_EXTENSIBLE.
class SoundFileWriter {
public:
    virtual ~SoundFileWriter() = default;
    // `interleaved` holds frames * channels samples.
    virtual bool Write(const float* interleaved, uint64_t frames) = 0;
    // Completes the file; false when it could not be written in full.
    virtual bool Finish() = 0;
};

// Null, with the reason in `error`, when the file cannot be created.
std::unique_ptr<SoundFileWriter> CreateWavFile(const std::string& path, int channels,
                                               int sample_rate, std::string* error);

}  // namespace modhost
