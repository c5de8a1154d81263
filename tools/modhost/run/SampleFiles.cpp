/*
 * Both sinks turn each block's separate channels into interleaved samples, append them to a file
 * under a temporary name, and rename that file in Finish. Finish has to be called once, after the
 * last block; a sink that is merely destroyed leaves the partial file behind.
 */
#include "SampleFiles.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace modhost {

namespace {

// With channels {0, 2} chosen, frame 3 of channel 2 goes to position 3 * 2 + 1 = 7. All channels
// must be as long as the first, which sets the frame count. The buffer is reused from block to
// block.
void Interleave(std::span<const std::span<const float>> channels, const std::vector<size_t>& chosen,
                std::vector<float>* out) {
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    out->resize(frames * chosen.size());
    for (size_t frame = 0; frame < frames; ++frame) {
        for (size_t c = 0; c < chosen.size(); ++c) {
            (*out)[frame * chosen.size() + c] = channels[chosen[c]][frame];
        }
    }
}

// The file must be closed by now. The rename stays within one directory and replaces a file left
// by an earlier run.
bool GiveName(const std::string& path, std::string* error) {
    std::error_code failure;
    std::filesystem::rename(PartialName(path), path, failure);
    if (failure) *error = "cannot write " + path + ": " + failure.message();
    return !failure;
}

}  // namespace

std::string PartialName(const std::string& path) { return path + ".partial"; }

std::unique_ptr<WavSink> WavSink::Create(const std::string& path, size_t channels, int sample_rate,
                                         std::string* error) {
    auto writer = CreateWavFile(PartialName(path), static_cast<int>(channels), sample_rate, error);
    if (writer == nullptr) return nullptr;
    return std::unique_ptr<WavSink>(new WavSink(path, std::move(writer)));
}

void WavSink::Consume(uint64_t, std::span<const std::span<const float>> channels) {
    // True for the first block, which fills in the list 0, 1, 2 and so on; later blocks reuse it.
    if (m_all.size() != channels.size()) {
        m_all.resize(channels.size());
        for (size_t c = 0; c < m_all.size(); ++c) m_all[c] = c;
    }
    Interleave(channels, m_all, &m_interleaved);
    m_writer->Write(m_interleaved.data(), channels.empty() ? 0 : channels[0].size());
}

bool WavSink::Finish(std::string* error) {
    if (!m_writer->Finish()) {
        *error = "cannot write " + m_path + " in full";
        return false;
    }
    return GiveName(m_path, error);
}

std::unique_ptr<RawOutputSink> RawOutputSink::Create(const std::string& path,
                                                     const std::vector<AudioChannel>& channels,
                                                     std::string* error) {
    std::vector<size_t> outputs;
    for (size_t c = 0; c < channels.size(); ++c) {
        if (channels[c].output) outputs.push_back(c);
    }
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<RawOutputSink> sink(new RawOutputSink(path, outputs));
    sink->m_file.open(PartialName(path), std::ios::binary | std::ios::trunc);
    if (!sink->m_file) {
        *error = "cannot create " + path;
        return nullptr;
    }
    return sink;
}

void RawOutputSink::Consume(uint64_t, std::span<const std::span<const float>> channels) {
    static_assert(std::endian::native == std::endian::little, "raw samples are little-endian");
    Interleave(channels, m_outputs, &m_interleaved);
    m_file.write(reinterpret_cast<const char*>(m_interleaved.data()),
                 static_cast<std::streamsize>(m_interleaved.size() * sizeof(float)));
}

bool RawOutputSink::Finish(std::string* error) {
    // Closing flushes what is still buffered. The stream also remembers an earlier failed write,
    // so this one check covers every block.
    m_file.close();
    if (!m_file) {
        *error = "cannot write " + m_path + " in full";
        return false;
    }
    return GiveName(m_path, error);
}

}  // namespace modhost
