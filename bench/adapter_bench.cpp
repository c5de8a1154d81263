// The LV2 adapter's cost per run: the queue's LV2 plug-in run for 256
// frames by a host (its run function, the adapter around the module's block
// entry, with whatever copies it makes) against the module library's block
// entry called directly for the same 256 frames, the host writing the pins'
// sample-block addresses before each call. Both load the built libraries,
// so the module's code is the same compiled code in both; the signals are
// the same: Input a ramp, Next with a rising edge every 64 frames or steady.
// Also one frame per run, as lv2apply runs a plug-in, and a host that
// connects both atom ports (jalv, Ardour): an empty sequence on the input,
// the output's capacity given anew before every run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/suite.h"
#include "se_sdk/se_protocol.h"

namespace bench {
namespace {

constexpr uint32_t kRunFrames = 256;
constexpr int32_t kPins = 6;  // Input, Next, File Name, Clear, Output, Queue Length

struct Signals {
    alignas(64) float input[kRunFrames];
    alignas(64) float next[kRunFrames];
    alignas(64) float output[kRunFrames];
};

void Fill(Signals& signals, bool edges) {
    for (uint32_t i = 0; i < kRunFrames; ++i) {
        signals.input[i] = static_cast<float>(i);
        signals.next[i] = edges ? (i % 64 == 0 ? 1.0f : 0.0f) : 1.0f;
        signals.output[i] = 0.0f;
    }
}

void* Symbol(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

intptr_t SE_CDECL DirectHost(ModuleRecord*, int32_t code, int32_t, int32_t, void*, float) {
    return code == HostGetPinCount ? kPins : 0;
}

void BlockEntry(benchmark::State& state, bool edges, uint32_t frames) {
    auto entry = reinterpret_cast<ModuleMainFunction>(Symbol(SE_BENCH_MODULE_LIBRARY, "main"));
    if (entry == nullptr) {
        state.SkipWithError("no module library");
        return;
    }
    ModuleRecord* record = entry(&DirectHost);
    auto request = [record](int32_t code, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                            float opt = 0.0f) { return record->request(record, code, index, value, ptr, opt); };
    std::vector<void*> variables(kPins, nullptr);
    for (int32_t pin = 0; pin < kPins; ++pin) {
        PinDescription description{};
        request(RequestPinDescription, pin, 0, &description);
        variables[pin] = description.variable;
    }
    request(RequestSetSampleRate, 0, 0, nullptr, 48000.0f);
    request(RequestSetBlockSize, 0, static_cast<int32_t>(kRunFrames));
    request(RequestOpen);
    request(RequestResume);
    const float length = 8.0f;
    int32_t length_bits;
    std::memcpy(&length_bits, &length, sizeof length);
    SeEventRecord events[] = {{0, EventPinChange, StatusStreaming, 0, 0},
                              {0, EventPinChange, StatusStreaming, 0, 1},
                              {0, EventPinChange, StatusStatic, length_bits, 5},
                              {0, EventPinChange, StatusStatic, 0, 3}};
    for (SeEventRecord& event : events) request(RequestAddEvent, 0, 0, &event);

    Signals signals;
    Fill(signals, edges);
    float* blocks[kPins] = {signals.input, signals.next, nullptr, nullptr, signals.output, nullptr};
    for (auto _ : state) {
        for (int32_t pin = 0; pin < kPins; ++pin) {
            if (blocks[pin] != nullptr) std::memcpy(variables[pin], &blocks[pin], sizeof(float*));
        }
        record->block(record, 0, static_cast<int32_t>(frames));
        benchmark::ClobberMemory();
    }
    request(RequestClose);
}

struct UridMap {
    std::map<std::string, LV2_URID> ids;
    static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }
};

char* SessionPath(LV2_State_Make_Path_Handle handle, const char* path) {
    return strdup((*static_cast<std::string*>(handle) + "/" + path).c_str());
}

// The atom ports' buffers as a host keeps them: each allocated on its own,
// 8-byte aligned.
struct AtomPorts {
    static constexpr uint32_t kCapacity = 4096;  // bytes of each buffer
    std::vector<uint64_t> input = std::vector<uint64_t>(kCapacity / sizeof(uint64_t));
    std::vector<uint64_t> output = std::vector<uint64_t>(kCapacity / sizeof(uint64_t));
    LV2_Atom_Sequence* In() { return reinterpret_cast<LV2_Atom_Sequence*>(input.data()); }
    LV2_Atom_Sequence* Out() { return reinterpret_cast<LV2_Atom_Sequence*>(output.data()); }
};

void AdapterRun(benchmark::State& state, bool edges, uint32_t frames, bool atom_ports) {
    auto descriptor_of =
        reinterpret_cast<LV2_Descriptor_Function>(Symbol(SE_BENCH_MODULE_PLUGIN, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = descriptor_of != nullptr ? descriptor_of(0) : nullptr;
    if (descriptor == nullptr) {
        state.SkipWithError("no LV2 plug-in");
        return;
    }
    // A host's features: the map, the block length, and a session folder
    // for the data file the queue saves at the end.
    UridMap ids;
    LV2_URID_Map map{&ids, &UridMap::Map};
    const int32_t block = static_cast<int32_t>(kRunFrames);
    const LV2_URID int_type = UridMap::Map(&ids, "http://lv2plug.in/ns/ext/atom#Int");
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, UridMap::Map(&ids, LV2_BUF_SIZE__nominalBlockLength), sizeof block,
         int_type, &block},
        {LV2_OPTIONS_INSTANCE, 0, UridMap::Map(&ids, LV2_BUF_SIZE__maxBlockLength), sizeof block,
         int_type, &block},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    std::string session = (std::filesystem::temp_directory_path() / "se_adapter_bench").string();
    std::filesystem::create_directories(session);
    LV2_State_Make_Path make_path{&session, &SessionPath};
    const LV2_Feature map_feature{LV2_URID__map, &map};
    const LV2_Feature options_feature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature path_feature{LV2_STATE__makePath, &make_path};
    const LV2_Feature* features[] = {&map_feature, &options_feature, &path_feature, nullptr};
    LV2_Handle plugin = descriptor->instantiate(descriptor, 48000.0, "", features);

    Signals signals;
    Fill(signals, edges);
    float clear = 0.0f;
    float length = 8.0f;
    // Ports as the bundle numbers them: input, next, clear, output, queue_length.
    void* ports[] = {signals.input, signals.next, &clear, signals.output, &length};
    for (uint32_t port = 0; port < 5; ++port) descriptor->connect_port(plugin, port, ports[port]);
    // Then control and notify, the atom ports, with what a host writes into
    // them before each run: an empty sequence, and the capacity as a chunk.
    AtomPorts atoms;
    const LV2_URID sequence_type = UridMap::Map(&ids, LV2_ATOM__Sequence);
    const LV2_URID chunk_type = UridMap::Map(&ids, LV2_ATOM__Chunk);
    if (atom_ports) {
        descriptor->connect_port(plugin, 5, atoms.In());
        descriptor->connect_port(plugin, 6, atoms.Out());
    }
    descriptor->activate(plugin);
    for (auto _ : state) {
        if (atom_ports) {
            *atoms.In() = LV2_Atom_Sequence{{sizeof(LV2_Atom_Sequence_Body), sequence_type}, {0, 0}};
            atoms.Out()->atom = LV2_Atom{AtomPorts::kCapacity - sizeof(LV2_Atom), chunk_type};
        }
        descriptor->run(plugin, frames);
        benchmark::ClobberMemory();
    }
    if (atom_ports && atoms.Out()->atom.type != sequence_type) state.SkipWithError("no sequence on notify");
    descriptor->deactivate(plugin);
    descriptor->cleanup(plugin);
    std::filesystem::remove_all(session);
}

const bool kRegistered = [] {
    Register(kAdapterRunEdges, AdapterRun, true, kRunFrames, false);
    Register(kBlockEntryEdges, BlockEntry, true, kRunFrames);
    Register(kAdapterRunSteady, AdapterRun, false, kRunFrames, false);
    Register(kBlockEntrySteady, BlockEntry, false, kRunFrames);
    Register(kAdapterRunAtomPorts, AdapterRun, true, kRunFrames, true);
    // One frame per run, as lv2apply runs a plug-in.
    Register("lv2/1_frame/adapter_run", AdapterRun, true, 1u, false);
    Register("lv2/1_frame/block_entry", BlockEntry, true, 1u);
    return true;
}();

}  // namespace
}  // namespace bench
