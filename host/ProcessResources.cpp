#include "host/ProcessResources.h"

#include <vector>

namespace sehost {

namespace {

struct Measure {
    const char* name;
    int64_t ProcessResources::*value;
    int64_t room;
};

// Loads and unloads leave the process's own allocator and loader with some
// slack; a library that keeps anything per load exceeds it within a few
// hundred loads.
constexpr Measure kMeasures[] = {
    {"TLS slots", &ProcessResources::first_free_tls_slot, 0},
    {"threads", &ProcessResources::threads, 2},
    {"handles", &ProcessResources::handles, 16},
    {"memory bytes", &ProcessResources::memory, 4 << 20},
};

}  // namespace

std::string ResourceGrowth(const ProcessResources& before, const ProcessResources& after) {
    std::string growth;
    for (const Measure& measure : kMeasures) {
        const int64_t from = before.*measure.value;
        const int64_t to = after.*measure.value;
        if (to - from <= measure.room) continue;
        if (!growth.empty()) growth += ", ";
        growth += std::string(measure.name) + " " + std::to_string(from) + " -> " +
                  std::to_string(to) + " (+" + std::to_string(to - from) + ")";
    }
    return growth;
}

}  // namespace sehost
