// Fuzz target: the data-file loader on arbitrary bytes. The instance runs in
// FuzzHost, and the input's text is its data file in an in-memory file
// system. After the load the queue's indices must lie in the buffer and the
// front value must be the slot at the write index; steps and a growth (which
// reads the kept text again) must keep that. A save of the result, loaded
// by a second instance of the same length, must give back the write index
// and every slot to the file's precision.
//
// Input: byte 0 chooses the queue length before the load, byte 1 what
// happens after it (a growth, steps), the rest is the file.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzHost.h"

namespace {

using fuzz::HostedModule;

constexpr const char* kFileName = "queue.txt";

// 0: the starting length 2 with no buffer yet; otherwise a Queue Length
// change before the load makes a zeroed buffer of 1 to 40 slots.
int32_t LengthBeforeLoad(uint8_t choice) { return choice == 0 ? 0 : 1 + choice % 40; }

void SetLength(HostedModule& host, int32_t length) {
    host.PinChange(PinQueueLength, StatusStatic, std::bit_cast<int32_t>(static_cast<float>(length)),
                   0);
    host.RunBlock(0, 1);
}

// Steps the queue `steps` times, Next rising every other frame.
void Step(HostedModule& host, int32_t steps) {
    std::vector<float>& next = host.Samples(PinNext);
    std::vector<float>& input = host.Samples(PinInput);
    for (int32_t frame = 0; frame < 2 * steps; ++frame) {
        next[static_cast<size_t>(frame)] = frame % 2 == 0 ? 0.0f : 1.0f;
        input[static_cast<size_t>(frame)] = 0.25f * static_cast<float>(frame);
    }
    if (steps > 0) host.RunBlock(0, 2 * steps);
}

void LoadFrom(HostedModule& host, const char* name) {
    host.SetText(PinFileName, name);
    host.PinChange(PinFileName, StatusStatic, 0, 0);
    host.RunBlock(0, 1);
}

void CheckFrontValue(const Module& m) {
    FUZZ_EXPECT(m.m_slots != nullptr);
    FUZZ_EXPECT(m.m_write >= 0 && m.m_write < m.m_length);
    FUZZ_EXPECT(m.m_read == (m.m_write + 1) % m.m_length);
    FUZZ_EXPECT(std::bit_cast<uint32_t>(m.m_output_value) ==
                std::bit_cast<uint32_t>(m.m_slots[m.m_write]));
}

// A slot as a load of its saved text gives it back: the file holds ten
// times the value to six decimals.
bool SameToFilePrecision(float saved, float loaded) {
    if (std::isnan(saved)) return std::isnan(loaded);
    if (std::isinf(saved)) return loaded == saved;
    const double difference = std::fabs(static_cast<double>(saved) - loaded);
    return difference <= 1e-7 + 1e-6 * std::fabs(static_cast<double>(saved));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzz::MemoryFiles files;
    files.files[kFileName].assign(reinterpret_cast<const char*>(data + 2), size - 2);
    const int32_t length = LengthBeforeLoad(data[0]);
    const uint8_t after = data[1];

    HostedModule first(files, 0, HostedModule::kDescribedPins);
    first.Open();
    if (length > 0) SetLength(first, length);
    LoadFrom(first, kFileName);
    CheckFrontValue(first.Instance());

    if (after & 1) {
        // A longer queue takes the values the shorter one had no room for.
        SetLength(first, first.Instance().m_length + 1 + (after >> 4));
        FUZZ_EXPECT(first.Instance().m_read == (first.Instance().m_write + 1) % first.Instance().m_length);
    }
    Step(first, (after >> 1) % 8);

    const Module& saved = first.Instance();
    const int32_t saved_length = saved.m_length;
    const int32_t saved_write = saved.m_write;
    const std::vector<float> saved_slots(saved.m_slots, saved.m_slots + saved_length);
    first.Close();

    HostedModule second(files, 0, HostedModule::kDescribedPins);
    second.Open();
    SetLength(second, saved_length);
    LoadFrom(second, kFileName);
    const Module& loaded = second.Instance();
    CheckFrontValue(loaded);
    FUZZ_EXPECT(loaded.m_write == saved_write);
    for (int32_t slot = 0; slot < saved_length; ++slot)
        FUZZ_EXPECT(SameToFilePrecision(saved_slots[static_cast<size_t>(slot)],
                                        loaded.m_slots[slot]));
    return 0;
}
