// Fuzz target: the host protocol. The input is decoded into a sequence of
// host requests, events and blocks that is valid by the host's contract, so
// that no kit check may fire: events never behind the clock, blocks of at
// least one frame inside the sample blocks, pin changes only after the open,
// statuses the protocol knows. Pin indices lie within the host's count or,
// on purpose, outside it (consumed without effect). FuzzHost checks every
// answer and request; the sanitizers check memory, leaks and undefined
// behaviour. Instances save to and load from an in-memory file system.
//
// Input: a header byte (pin count: described, fewer or more), four bytes of
// starting clock, then operations of one byte each followed by their
// arguments (see the cases below).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzHost.h"

namespace {

using fuzz::ByteStream;
using fuzz::HostedModule;

// Events lie at most this far ahead of the clock, and a resume moves the
// clock back at most this far, so that every queued time stays within half
// the 32-bit clock of the clock.
constexpr uint32_t kMaxDelay = 1u << 24;
constexpr uint32_t kMaxRewind = 1u << 20;
constexpr int kMaxOperations = 2000;

int32_t PinCountFrom(uint8_t header) {
    switch (header % 4) {
        case 1: return header / 4 % HostedModule::kDescribedPins;      // fewer
        case 2: return HostedModule::kDescribedPins + 1 + header / 4 % 8;  // more
        default: return HostedModule::kDescribedPins;
    }
}

uint32_t DelayFrom(ByteStream& in) {
    const uint8_t kind = in.Byte();
    if (kind < 0x80) return kind % 16;  // soon, often on equal stamps
    if (kind < 0xF0) return in.Half();
    return in.Word() % kMaxDelay;
}

int32_t StatusFrom(ByteStream& in) { return in.Byte() % 3; }

// A pin index within the host's count, or one outside it.
int32_t PinFrom(ByteStream& in, int32_t count) {
    const uint8_t choice = in.Byte();
    if (choice < 0xE0 && count > 0) return choice % count;
    if (choice < 0xF0) return count + choice % 4;
    return choice < 0xF8 ? -1 - choice % 4 : static_cast<int32_t>(in.Word());
}

// A file name: one of a few shared ones, so that loads find earlier saves,
// or bytes of the input.
std::string FileNameFrom(ByteStream& in) {
    const uint8_t choice = in.Byte();
    switch (choice % 8) {
        case 0: return "a.txt";
        case 1: return "b.txt";
        case 2: return "";
        case 3: return std::string(320, 'n');  // longer than the module's capacity
        default: return in.Bytes(choice / 8 % 24);
    }
}

// The value word of a Queue Length change: any float, except that lengths
// beyond what a fuzz run may allocate are folded into a small range.
int32_t LengthValueFrom(ByteStream& in) {
    const float length = std::bit_cast<float>(in.Word());
    if (std::isnan(length) || length <= 4096.0f) return std::bit_cast<int32_t>(length);
    return std::bit_cast<int32_t>(std::fmod(length, 4096.0f));
}

// Fills the Input and Next samples of a block: Next as a pulse train with
// edges every `period` frames, Input from a running counter, with some
// special values from the input.
void FillSamples(HostedModule& host, ByteStream& in, int32_t offset, int32_t frames) {
    const uint8_t period = static_cast<uint8_t>(in.Byte() % 32 + 1);
    const float special = std::bit_cast<float>(in.Word());
    std::vector<float>& input = host.Samples(PinInput);
    std::vector<float>& next = host.Samples(PinNext);
    static uint32_t counter = 0;
    for (int32_t frame = offset; frame < offset + frames; ++frame) {
        const auto at = static_cast<size_t>(frame);
        const int32_t phase = (frame - offset) % period;
        next[at] = phase == 0 ? 0.0f : phase == 1 ? (period % 3 == 0 ? -1.0f : 0.5f) : 1.0f;
        ++counter;
        input[at] = counter % 7 == 0 && !std::isnan(special) ? special
                                                                : static_cast<float>(counter);
    }
}

void RunOperation(std::unique_ptr<HostedModule>& host, fuzz::MemoryFiles& files,
                  ByteStream& in) {
    HostedModule& h = *host;
    switch (in.Byte() % 14) {
        case 0:
            if (h.CanOpen()) h.Open();
            break;
        case 1:
            h.Request(RequestSetSampleRate, 0, 0, nullptr, std::bit_cast<float>(in.Word()));
            break;
        case 2: {
            // Block sizes of any sign; the module only counts frames down.
            const auto size = static_cast<int32_t>(in.Word());
            h.Request(RequestSetBlockSize, 0, size);
            break;
        }
        case 3: {
            if (!h.IsOpened()) break;
            const int32_t pin = PinFrom(in, h.PinCount());
            const int32_t status = StatusFrom(in);
            int32_t value = static_cast<int32_t>(in.Word());
            if (pin == PinQueueLength) value = LengthValueFrom(in);
            if (pin == PinFileName) h.SetText(pin, FileNameFrom(in));
            h.PinChange(pin, status, value, DelayFrom(in));
            break;
        }
        case 4: {
            const auto value1 = static_cast<int32_t>(in.Word());
            const auto value2 = static_cast<int32_t>(in.Word());
            h.AddEvent(EventMessage, value1, value2, 0, DelayFrom(in));
            break;
        }
        case 5: {
            // Kinds without meaning are consumed at their time.
            const uint8_t kind = in.Byte();
            const int32_t type = kind % 2 == 0 ? 1 : 4 + kind / 2;
            h.AddEvent(type, static_cast<int32_t>(in.Word()), static_cast<int32_t>(in.Word()),
                       static_cast<intptr_t>(in.Word()), DelayFrom(in));
            break;
        }
        case 6:
            h.DeferredCallEvent(DelayFrom(in));
            break;
        case 7:
        case 8: {
            const int32_t frames = 1 + in.Half() % HostedModule::kBlockFrames;
            const int32_t room = HostedModule::kBlockFrames - frames + 1;
            const int32_t offset = in.Half() % room;
            FillSamples(h, in, offset, frames);
            h.RunBlock(offset, frames);
            break;
        }
        case 9: {
            const uint32_t step = in.Word();
            uint32_t clock = h.HostClock() + step % kMaxDelay;
            if (step & 0x80000000u) clock = h.HostClock() - step % kMaxRewind;
            if (h.EventsNear(clock)) h.Resume(clock);
            break;
        }
        case 10: {
            // Descriptions may be asked at any time; the host's record keeps
            // what the module does not write.
            const auto index = static_cast<int8_t>(in.Byte());
            PinDescription pin;
            std::memset(&pin, 0xA5, sizeof pin);
            const PinDescription before = pin;
            const int32_t answer = h.Request(RequestPinDescription, index, 0, &pin);
            const bool known = index >= 0 && index < HostedModule::kDescribedPins;
            FUZZ_EXPECT(answer == (known ? 1 : 0));
            if (!known) FUZZ_EXPECT(std::memcmp(&pin, &before, sizeof pin) == 0);
            break;
        }
        case 11: {
            // Codes outside the table, and the queries the kit answers 0.
            const uint8_t choice = in.Byte();
            int32_t code = choice % 2 == 0 ? 12 + choice : -1 - choice;
            if (choice % 5 == 0) code = RequestQuery4 + choice % 2;
            FUZZ_EXPECT(h.Request(code, static_cast<int32_t>(in.Word()), 0, nullptr) == 0);
            FUZZ_EXPECT(h.Request(RequestSdkVersion) == kSdkVersion);
            break;
        }
        case 12: {
            // Someone else writes a data file.
            const std::string name = FileNameFrom(in);
            files.files[name] = in.Bytes(in.Byte() * 4u);
            break;
        }
        case 13: {
            // Close, and a new instance takes over, as after reopening a patch.
            const uint32_t clock = h.HostClock();
            const int32_t count = h.PinCount();
            host.reset();
            host = std::make_unique<HostedModule>(files, clock, count);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream in(data, size);
    fuzz::MemoryFiles files;
    const int32_t pin_count = PinCountFrom(in.Byte());
    auto host = std::make_unique<HostedModule>(files, in.Word(), pin_count);
    for (int operation = 0; operation < kMaxOperations && !in.Empty(); ++operation)
        RunOperation(host, files, in);
    host.reset();
    FUZZ_EXPECT(files.OpenHandles() == 0);
    return 0;
}
