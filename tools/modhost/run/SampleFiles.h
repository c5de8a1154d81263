// Files of a run's samples, written block by block while the run goes on:
// the WAV file of every audio pin, and the raw samples of the outputs.
//
// Each is written under a ".partial" name and takes its own name only when
// the run completes, so a run that ends early leaves no file that looks
// whole; PartialName tells which name to clear up.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "ScenarioRunner.h"
#include "SoundFile.h"

namespace modhost {

std::string PartialName(const std::string& path);

// Every channel of the run, in pin order, as a 32-bit float WAV file.
class WavSink final : public BlockSink {
public:
    // Null, with the reason in `error`, when the file cannot be created.
    static std::unique_ptr<WavSink> Create(const std::string& path, size_t channels,
                                           int sample_rate, std::string* error);

    void Consume(uint64_t first_frame, std::span<const std::span<const float>> channels) override;
    // Gives the file its name; false, with the reason, when it cannot be completed.
    bool Finish(std::string* error);

private:
    WavSink(std::string path, std::unique_ptr<SoundFileWriter> writer)
        : m_path(std::move(path)), m_writer(std::move(writer)) {}

    std::string m_path;
    std::unique_ptr<SoundFileWriter> m_writer;
    std::vector<size_t> m_all;  // every channel, in order
    std::vector<float> m_interleaved;
};

// The output channels' samples, interleaved, as little-endian 32-bit floats
// with no header: the form that `cmp` compares bit for bit.
class RawOutputSink final : public BlockSink {
public:
    static std::unique_ptr<RawOutputSink> Create(const std::string& path,
                                                 const std::vector<AudioChannel>& channels,
                                                 std::string* error);

    void Consume(uint64_t first_frame, std::span<const std::span<const float>> channels) override;
    bool Finish(std::string* error);

private:
    RawOutputSink(std::string path, std::vector<size_t> outputs)
        : m_path(std::move(path)), m_outputs(std::move(outputs)) {}

    std::string m_path;
    std::vector<size_t> m_outputs;  // positions of the output channels
    std::ofstream m_file;
    std::vector<float> m_interleaved;
};

}  // namespace modhost
