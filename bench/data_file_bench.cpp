// The data file's text for a queue of 1,000,000 slots: composing it (save)
// and reading it back (load) with the module's text functions, against a
// baseline that formats each value with snprintf("%f") and parses it with
// strtod. The file operations around them (one write, one read) are the same
// for both and left out. Before timing, both sides must agree: the same
// bytes composed, the same slot bits loaded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/suite.h"
#include "module/QueueText.h"

namespace bench {
namespace {

constexpr int32_t kSlots = 1000000;
constexpr int32_t kWriteIndex = 123456;
constexpr char kDelimiters[] = ",\n\t \r";

// Audio-range slot values, the same in every run.
const std::vector<float>& Slots() {
    static const std::vector<float> slots = [] {
        std::mt19937 random(20240611u);
        std::uniform_real_distribution<float> audio(-1.0f, 1.0f);
        std::vector<float> values(kSlots);
        for (float& v : values) v = audio(random);
        return values;
    }();
    return slots;
}

// The file's text the way the format describes it: "%d, ", then "%f" of
// every slot times 10, ", " between values and CR LF after every tenth and
// after the last.
std::string ComposeWithSnprintf(int32_t write_index, const float* slots, int32_t length) {
    std::string text(static_cast<size_t>(length) * 48 + 16, '\0');
    char* out = text.data();
    char* const end = text.data() + text.size();
    out += std::snprintf(out, static_cast<size_t>(end - out), "%d, ", write_index);
    for (int32_t i = 0; i < length; ++i) {
        out += std::snprintf(out, static_cast<size_t>(end - out), "%f",
                             static_cast<double>(slots[i]) * 10.0);
        const bool line_end = i % 10 == 9 || i == length - 1;
        *out++ = line_end ? '\r' : ',';
        *out++ = line_end ? '\n' : ' ';
    }
    text.resize(static_cast<size_t>(out - text.data()));
    return text;
}

// The write index with strtol, then every value with strtod, scaled by the
// single-precision constant nearest 0.1.
int32_t LoadWithStrtod(const std::string& text, float* slots, int32_t length) {
    const char* p = text.c_str();
    p += std::strspn(p, kDelimiters);
    char* end;
    const int32_t write_index = static_cast<int32_t>(std::strtol(p, &end, 10));
    p = end;
    for (int32_t i = 0; i < length; ++i) {
        p += std::strspn(p, kDelimiters);
        if (*p == '\0') break;
        const double value = std::strtod(p, &end);
        slots[i] = static_cast<float>(value * static_cast<double>(0.1f));
        p = end + std::strcspn(end, kDelimiters);
    }
    return write_index;
}

// The module's load of a text: the same calls, in the same order, as the
// module makes for a loaded file.
int32_t LoadWithQueueText(const std::string& text, float* slots, int32_t length) {
    QueueTokens tokens(text);
    std::string_view token;
    if (!tokens.Next(token)) return 0;
    const int32_t write_index = WrapWriteIndex(ParseWriteIndex(token), length);
    for (int32_t slot = 0; slot < length && tokens.Next(token); ++slot)
        slots[slot] = ParseSlotValue(token);
    return write_index;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

void Save(benchmark::State& state, bool baseline) {
    const std::vector<float>& slots = Slots();
    const std::string expected = ComposeWithSnprintf(kWriteIndex, slots.data(), kSlots);
    if (ComposeQueueText(kWriteIndex, slots.data(), kSlots) != expected) {
        state.SkipWithError("the module's text differs from snprintf's");
        return;
    }
    for (auto _ : state) {
        std::string text = baseline ? ComposeWithSnprintf(kWriteIndex, slots.data(), kSlots)
                                    : ComposeQueueText(kWriteIndex, slots.data(), kSlots);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
}

void Load(benchmark::State& state, bool baseline) {
    const std::string text = ComposeWithSnprintf(kWriteIndex, Slots().data(), kSlots);
    std::vector<float> by_module(kSlots), by_strtod(kSlots);
    if (LoadWithQueueText(text, by_module.data(), kSlots) !=
            LoadWithStrtod(text, by_strtod.data(), kSlots) ||
        !SameBits(by_module, by_strtod)) {
        state.SkipWithError("the module's load differs from strtod's");
        return;
    }
    std::vector<float>& slots = baseline ? by_strtod : by_module;
    for (auto _ : state) {
        const int32_t write_index = baseline ? LoadWithStrtod(text, slots.data(), kSlots)
                                             : LoadWithQueueText(text, slots.data(), kSlots);
        benchmark::DoNotOptimize(write_index);
        benchmark::ClobberMemory();
    }
}

const bool kRegistered = [] {
    Register(kSave, Save, false)->Unit(benchmark::kMillisecond);
    Register(kSaveBaseline, Save, true)->Unit(benchmark::kMillisecond);
    Register(kLoad, Load, false)->Unit(benchmark::kMillisecond);
    Register(kLoadBaseline, Load, true)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace bench
