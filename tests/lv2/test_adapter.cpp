// The LV2 adapter through a lilv host of our own. The queue's plug-in must
// give, to the bit, the Output and the data file that the module gives when
// a host of the kit drives it directly with the same signals and the same
// changes at the same frames, whatever the LV2 host's runs, features and
// buffers; a relative File Name goes to the host's session folder, the File
// Name is kept in the plug-in's state, and a module's request to sleep is
// honoured when it comes from a block call. A probe module shows the order
// of the first values and the texts that reach a module.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LilvHost.h"
#include "alloc_counter.h"
#include "host/ModuleLibrary.h"
#include "se_sdk/se_protocol.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/TestName.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFrames = 6000;
constexpr double kRate = 8000.0;
constexpr char kDataFile[] = "RukelData.txt";  // the queue's default File Name

// The queue's pins, as its descriptions number them (modhost info).
enum QueuePin : int32_t { PinInput = 0, PinNext = 1, PinFileName = 2, PinClear = 3, PinOutput = 4, PinQueueLength = 5 };

struct Change {
    enum Kind { Length, ClearYes, ClearNo, FileName } kind;
    uint32_t frame;
    float length = 0.0f;
};

struct Signals {
    std::vector<float> input, next;
};

// Seeded noise on Input; Next a pulse whose edges fall at uneven frames.
Signals MakeSignals() {
    Signals signals{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    uint32_t seed = 19;
    for (uint32_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        signals.input[i] = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
        signals.next[i] = (i * 7) % 211 < 5 ? 1.0f : 0.0f;
    }
    return signals;
}

// The first frame at which two outputs differ in their bits, or -1.
int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return static_cast<int64_t>(i);
    }
    return -1;
}

struct Result {
    std::vector<float> output;
    std::string data_file;
};

class Lv2Adapter : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(::testing::TempDir()) / ("lv2_adapter_" + test_support::TestFileName());
        m_scratch.emplace(m_dir);
        // The data file of a relative File Name lands in the working directory.
        m_inside.emplace(m_dir);
        m_seed = (m_dir / "seed.txt").string();
        ResetFiles();
    }
    void TearDown() override {
        m_inside.reset();
        m_scratch.reset();
    }

    // Each run starts without the default data file and with the seed as
    // written: a File Name change makes the seed the file saved at close.
    void ResetFiles() {
        fs::remove(kDataFile);
        test_support::WriteBytes(m_seed, "1, 2.500000, -15.000000, 30.000000, 4.000000\r\n");
    }
    std::string DataFiles() {
        return test_support::ReadBytes(kDataFile) + "|" + test_support::ReadBytes(m_seed);
    }

    // The module driven directly through its entries, as modhost does: the
    // first values at frame 0 in the adapter's order, blocks of 64 frames,
    // each change sent at its own frame. The host keeps a text pin's text,
    // which the module copies when it handles the change: a block ends
    // where File Name changes, so that the text changes at that frame.
    Result RunDirect(const Signals& signals, bool connected, const std::vector<Change>& changes) {
        ResetFiles();
        Result result;
        sehost::HostFailure failure;
        auto library = sehost::ModuleLibrary::Load(MODULE_LIBRARY, &failure);
        EXPECT_TRUE(library) << failure.message;
        if (!library) return result;
        {
            auto instance = library->CreateInstance(&failure);
            instance->SetSampleRate(static_cast<float>(kRate));
            instance->SetBlockSize(64);
            instance->Open();
            instance->Resume();
            const int32_t status = connected ? StatusStreaming : StatusStatic;
            instance->SendPinChange(PinInput, status, 0, 0);
            instance->SendPinChange(PinNext, status, 0, 0);
            instance->SetFloat(PinQueueLength, 2.0f, 0);
            instance->SetText(PinFileName, kDataFile, 0);
            instance->SetChoice(PinClear, 0, 0);
            for (uint32_t frame = 0, frames = 0; frame < kFrames; frame += frames) {
                frames = std::min<uint32_t>(64 - frame % 64, kFrames - frame);
                for (const Change& change : changes) {
                    if (change.kind == Change::FileName && change.frame > frame && change.frame < frame + frames)
                        frames = change.frame - frame;
                }
                for (const Change& change : changes) {
                    if (change.frame < frame || change.frame >= frame + frames) continue;
                    switch (change.kind) {
                        case Change::Length: instance->SetFloat(PinQueueLength, change.length, change.frame); break;
                        case Change::ClearYes: instance->SetChoice(PinClear, 1, change.frame); break;
                        case Change::ClearNo: instance->SetChoice(PinClear, 0, change.frame); break;
                        case Change::FileName: instance->SetText(PinFileName, m_seed, change.frame); break;
                    }
                }
                for (uint32_t i = 0; i < frames; ++i) {
                    instance->Samples(PinInput)[i] = connected ? signals.input[frame + i] : 0.0f;
                    instance->Samples(PinNext)[i] = connected ? signals.next[frame + i] : 0.0f;
                }
                instance->RunBlock(0, static_cast<int32_t>(frames));
                const auto output = instance->Samples(PinOutput).first(frames);
                result.output.insert(result.output.end(), output.begin(), output.end());
            }
        }
        result.data_file = DataFiles();
        return result;
    }

    struct Case {
        const char* name;
        lv2test::HostFeatures features;
        std::vector<uint32_t> runs;  // run lengths, repeated
        bool in_place;               // Input and Output in one buffer
        bool connected;              // Input and Next connected
        std::vector<Change> changes;
    };

    // The plug-in in the lilv host: control changes at the start of a run
    // (a run is cut to start at one), File Name at its frame inside a run.
    Result RunPlugin(const Case& c, const Signals& signals) {
        ResetFiles();
        Result result;
        result.output = c.in_place ? signals.input : std::vector<float>(kFrames);
        std::vector<float> input = signals.input;
        std::vector<float> next = signals.next;
        {
            lv2test::Bundle bundle(MODULE_BUNDLE);
            lv2test::Instance plugin(bundle, kRate, c.features);
            EXPECT_TRUE(plugin.Valid());
            if (!plugin.Valid()) return result;
            plugin.SetControl("queue_length", 2.0f);
            plugin.SetControl("clear", 0.0f);
            size_t k = 0;
            for (uint32_t frame = 0; frame < kFrames;) {
                uint32_t frames = std::min(c.runs[k++ % c.runs.size()], kFrames - frame);
                for (const Change& change : c.changes) {
                    if (change.kind != Change::FileName && change.frame > frame && change.frame < frame + frames)
                        frames = change.frame - frame;
                }
                for (const Change& change : c.changes) {
                    const bool here = change.kind == Change::FileName
                                          ? change.frame >= frame && change.frame < frame + frames
                                          : change.frame == frame;
                    if (!here) continue;
                    switch (change.kind) {
                        case Change::Length: plugin.SetControl("queue_length", change.length); break;
                        case Change::ClearYes: plugin.SetControl("clear", 1.0f); break;
                        case Change::ClearNo: plugin.SetControl("clear", 0.0f); break;
                        case Change::FileName: plugin.SetText("file_name", change.frame - frame, m_seed); break;
                    }
                }
                float* in = c.in_place ? result.output.data() : input.data();
                plugin.Connect("input", c.connected ? in + frame : nullptr);
                plugin.Connect("next", c.connected ? next.data() + frame : nullptr);
                plugin.Connect("output", result.output.data() + frame);
                plugin.Run(frames);
                frame += frames;
            }
        }
        result.data_file = DataFiles();
        return result;
    }

    fs::path m_dir;
    std::optional<test_support::ScratchDirectory> m_scratch;
    std::optional<test_support::WorkingDirectory> m_inside;
    std::string m_seed;
};

TEST_F(Lv2Adapter, QueueGivesTheDirectHostsOutputAndDataFile) {
    const lv2test::HostFeatures none{false, 0, 0, ""};
    const lv2test::HostFeatures block64{true, 64, 64, ""};
    const lv2test::HostFeatures block256{true, 256, 0, ""};
    const Case cases[] = {
        {"one frame per run, no feature at all (lv2apply)", none, {1}, false, true,
         {{Change::Length, 2000, 5.0f}, {Change::ClearYes, 4000}, {Change::ClearNo, 4500}}},
        {"runs shorter and longer than the block", block64, {1, 63, 64, 65, 200, 7}, false, true,
         {{Change::Length, 1500, 3.0f}, {Change::FileName, 2345}, {Change::Length, 3001, 7.0f}}},
        {"input and output in one buffer", block256, {256}, true, true,
         {{Change::FileName, 100}, {Change::Length, 2048, 4.0f}}},
        {"unconnected inputs: static zeros, the module asleep", block64, {64}, false, false,
         {{Change::FileName, 10}, {Change::Length, 3200, 5.0f}, {Change::ClearYes, 5000}}},
    };
    const Signals signals = MakeSignals();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result direct = RunDirect(signals, c.connected, c.changes);
        const Result plugin = RunPlugin(c, signals);
        EXPECT_EQ(FirstDifference(direct.output, plugin.output), -1);
        EXPECT_EQ(direct.data_file, plugin.data_file);
        // Something happened: Output took more than one value.
        EXPECT_NE(std::find_if(plugin.output.begin(), plugin.output.end(),
                               [&](float v) { return v != plugin.output.front(); }),
                  plugin.output.end());
    }
}

TEST_F(Lv2Adapter, RelativeFileNameGoesToTheSessionFolder) {
    const fs::path session = m_dir / "session";
    fs::create_directories(session);
    {
        lv2test::Bundle bundle(MODULE_BUNDLE);
        lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 64, 64, session.string()});
        ASSERT_TRUE(plugin.Valid());
        std::vector<float> output(64);
        plugin.Connect("output", output.data());
        plugin.Run(64);
        EXPECT_EQ(plugin.Notified(), (session / kDataFile).string());
        // Set while running, a relative name goes there too.
        plugin.SetText("file_name", 10, "Other.txt");
        plugin.Run(64);
        EXPECT_EQ(plugin.Notified(), (session / "Other.txt").string());
    }
    EXPECT_TRUE(fs::exists(session / "Other.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "Other.txt"));
    EXPECT_FALSE(fs::exists(m_dir / kDataFile));
}

// Without state:makePath a relative File Name stays in the working
// directory, and the host is shown it as the absolute path the module uses.
TEST_F(Lv2Adapter, RelativeFileNameIsShownAsTheAbsolutePathUsed) {
    {
        lv2test::Bundle bundle(MODULE_BUNDLE);
        lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 64, 64, ""});
        ASSERT_TRUE(plugin.Valid());
        std::vector<float> output(64);
        plugin.Connect("output", output.data());
        plugin.Run(64);
        EXPECT_EQ(plugin.Notified(), (m_dir / kDataFile).string());
        plugin.SetText("file_name", 10, "Other.txt");
        plugin.Run(64);
        EXPECT_EQ(plugin.Notified(), (m_dir / "Other.txt").string());
    }
    EXPECT_TRUE(fs::exists(m_dir / "Other.txt"));
}

TEST_F(Lv2Adapter, FileNameIsKeptInStateAndRestored) {
    lv2test::Bundle bundle(MODULE_BUNDLE);
    const lv2test::HostFeatures features{true, 64, 64, ""};
    std::vector<float> first(64);
    LilvState* state = nullptr;
    {
        lv2test::Instance plugin(bundle, kRate, features);
        ASSERT_TRUE(plugin.Valid());
        plugin.Connect("output", first.data());
        plugin.SetText("file_name", 0, m_seed);
        plugin.Run(64);
        EXPECT_EQ(plugin.Notified(), m_seed);
        state = plugin.Save((m_dir / "state").string());
        ASSERT_NE(state, nullptr);
    }
    lv2test::Instance restored(bundle, kRate, features);
    ASSERT_TRUE(restored.Valid());
    std::vector<float> second(64);
    restored.Connect("output", second.data());
    restored.Restore(state);
    restored.Run(64);
    lilv_state_free(state);
    ASSERT_FALSE(restored.Notified().empty());
    EXPECT_TRUE(fs::equivalent(restored.Notified(), m_seed)) << restored.Notified();
    // The restored instance read the same file: Output shows its slot at once.
    EXPECT_NE(second[0], 0.0f);
    EXPECT_EQ(FirstDifference(first, second), -1);
}

// A session saved twice ("save as"), the instance closed, then each saved
// folder restored into a new instance, as jalv -l or a studio host reopens
// a session: the queue goes on exactly from where it was at that save,
// though the first instance stepped on after it and its close wrote the
// file it works on. The saved folders keep what was saved, also after the
// closes of the instances restored from them.
TEST_F(Lv2Adapter, SavedStateRestoresTheQueueAsItWasAtTheSave) {
    constexpr uint32_t kSaves[] = {3010, 6010};  // Next low at these frames and before them
    constexpr uint32_t kAfter = 3000;            // frames run after each save
    const fs::path session = m_dir / "session";
    fs::create_directories(session);
    const lv2test::HostFeatures features{true, 64, 64, session.string()};
    // Input values that the data file's text keeps exactly.
    std::vector<float> input(kSaves[1] + kAfter);
    std::vector<float> next(input.size());
    for (uint32_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>(static_cast<int32_t>(i % 61) - 30) / 4.0f;
        next[i] = i % 50 < 3 ? 1.0f : 0.0f;
    }
    lv2test::Bundle bundle(MODULE_BUNDLE);
    // Runs of 64 frames but for the last, over [from, to), Output kept.
    auto run = [&](lv2test::Instance& plugin, uint32_t from, uint32_t to) {
        std::vector<float> output(to - from);
        for (uint32_t frame = from; frame < to; frame += 64) {
            const uint32_t frames = std::min<uint32_t>(64, to - frame);
            plugin.Connect("input", input.data() + frame);
            plugin.Connect("next", next.data() + frame);
            plugin.Connect("output", output.data() + (frame - from));
            plugin.Run(frames);
        }
        return output;
    };
    auto start = [](lv2test::Instance& plugin) {
        plugin.SetControl("queue_length", 5.0f);
        plugin.SetControl("clear", 0.0f);
    };
    std::vector<std::vector<float>> unbroken;
    std::vector<std::string> saved;
    {
        lv2test::Instance plugin(bundle, kRate, features);
        ASSERT_TRUE(plugin.Valid());
        start(plugin);
        run(plugin, 0, kSaves[0]);
        for (size_t k = 0; k < std::size(kSaves); ++k) {
            const fs::path folder = m_dir / ("saved" + std::to_string(k));
            fs::create_directories(folder);
            ASSERT_TRUE(plugin.SaveToFolder(folder.string()));
            saved.push_back(test_support::ReadBytes(folder / kDataFile));
            unbroken.push_back(run(plugin, kSaves[k], kSaves[k] + kAfter));
        }
    }
    for (size_t k = 0; k < std::size(kSaves); ++k) {
        SCOPED_TRACE("restored from save " + std::to_string(k));
        const fs::path folder = m_dir / ("saved" + std::to_string(k));
        EXPECT_FALSE(saved[k].empty());
        {
            lv2test::Instance plugin(bundle, kRate, features);
            ASSERT_TRUE(plugin.Valid());
            start(plugin);
            ASSERT_TRUE(plugin.RestoreFromFolder(folder.string()));
            const std::vector<float> restored = run(plugin, kSaves[k], kSaves[k] + kAfter);
            EXPECT_EQ(FirstDifference(restored, unbroken[k]), -1);
            // The host's interface is shown the file the module works on.
            EXPECT_TRUE(fs::path(plugin.Notified()).is_absolute()) << plugin.Notified();
            EXPECT_TRUE(fs::exists(plugin.Notified())) << plugin.Notified();
        }
        EXPECT_EQ(test_support::ReadBytes(folder / kDataFile), saved[k]);
    }
}

// Hosts save from a thread of their own while the audio thread runs the
// plug-in. Input is the frame's number modulo 65536 and Next rises every
// 37 frames, so a queue seen between two runs holds inputs 37 frames apart
// (modulo 65536), oldest first from the write index: every data file a
// save leaves must be such a queue, never one written while a run stepped
// it, and Output must be, to the bit, that of the same runs without saves
// (compared by a hash of its bits). Long runs, one after the other, so that
// a save mostly finds one under way.
TEST_F(Lv2Adapter, SavesDuringRunsWriteWholeQueuesAndLeaveOutputAsItWas) {
    constexpr uint32_t kLength = 20000;  // a text of some 250 kB, long to write
    constexpr uint32_t kRun = 65536;
    constexpr uint32_t kEdge = 37;
    constexpr double kInputs = 65536.0;
    constexpr int kSaves = 24;
    lv2test::Bundle bundle(MODULE_BUNDLE);
    // The plug-in run `runs` times from frame 0, or until `stop`; the hash
    // of Output's bits (FNV-1a).
    auto play = [&](lv2test::Instance& plugin, uint32_t runs, const std::atomic<bool>* stop,
                    std::atomic<uint32_t>* done) {
        uint64_t output = 14695981039346656037u;
        std::vector<float> input(kRun), next(kRun), out(kRun);
        plugin.Connect("input", input.data());
        plugin.Connect("next", next.data());
        plugin.Connect("output", out.data());
        for (uint32_t run = 0; run < runs && (stop == nullptr || !stop->load()); ++run) {
            for (uint32_t i = 0; i < kRun; ++i) {
                const uint32_t frame = run * kRun + i;
                input[i] = static_cast<float>(frame % 65536);
                next[i] = frame % kEdge == 0 ? 1.0f : 0.0f;
            }
            plugin.Run(kRun);
            for (const float sample : out) output = (output ^ std::bit_cast<uint32_t>(sample)) * 1099511628211u;
            if (done != nullptr) done->store(run + 1);
        }
        return output;
    };
    auto start = [&](lv2test::Instance& plugin) {
        ASSERT_TRUE(plugin.Valid());
        plugin.SetControl("queue_length", static_cast<float>(kLength));
        plugin.SetControl("clear", 0.0f);
    };
    // The data file as write index and slot values, or empty.
    auto queue = [](const fs::path& file, uint32_t* write) {
        std::vector<double> slots;
        const std::string text = test_support::ReadBytes(file);
        const char* at = text.c_str();
        char* end = nullptr;
        *write = static_cast<uint32_t>(std::strtoul(at, &end, 10));
        for (at = end; *at != '\0'; at = end) {
            while (*at == ',' || *at == ' ' || *at == '\r' || *at == '\n') ++at;
            if (*at == '\0') break;
            slots.push_back(std::strtod(at, &end) / 10.0);
            if (end == at) return std::vector<double>();
        }
        return slots;
    };

    uint64_t saved_output = 0;
    uint32_t runs = 0;
    {
        lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 64, 64, ""});
        start(plugin);
        std::atomic<bool> stop{false};
        std::atomic<uint32_t> done{0};
        std::thread audio([&] { saved_output = play(plugin, 1u << 16, &stop, &done); });
        // Saves once the queue is full: each file a queue between two runs.
        while (done.load() * kRun < (kLength + 1) * kEdge) std::this_thread::yield();
        for (int k = 0; k < kSaves; ++k) {
            // Runs one after the other again since the last save.
            for (const uint32_t seen = done.load(); done.load() < seen + 3;) std::this_thread::yield();
            LilvState* state = plugin.Save((m_dir / "state").string());
            ASSERT_NE(state, nullptr);
            lilv_state_free(state);
            uint32_t write = 0;
            const std::vector<double> slots = queue(m_dir / kDataFile, &write);
            ASSERT_EQ(slots.size(), kLength) << "save " << k;
            for (uint32_t i = 1; i < kLength; ++i) {
                const double before = slots[(write + i - 1) % kLength];
                ASSERT_EQ(slots[(write + i) % kLength], std::fmod(before + kEdge, kInputs))
                    << "save " << k << ", slot " << i;
            }
        }
        stop.store(true);
        audio.join();
        runs = done.load();
    }
    fs::remove(m_dir / kDataFile);  // the first instance's, which would be loaded
    lv2test::Instance unsaved(bundle, kRate, lv2test::HostFeatures{true, 64, 64, ""});
    start(unsaved);
    EXPECT_EQ(play(unsaved, runs, nullptr, nullptr), saved_output);
}

TEST_F(Lv2Adapter, SleepingModuleIsNotCalledAndWakesAtItsClock) {
    lv2test::Bundle bundle(PROBE_BUNDLE);
    lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 64, 64, ""});
    ASSERT_TRUE(plugin.Valid());
    std::vector<float> calls(64);
    std::vector<float> changed_at(64);
    plugin.Connect("calls", calls.data());
    plugin.Connect("changed_at", changed_at.data());
    plugin.SetControl("level", 0.0f);
    // Input unconnected: static. A block after the first values the module
    // asks to sleep, and the adapter keeps its outputs without calling it.
    for (int run = 0; run < 40; ++run) plugin.Run(64);
    EXPECT_EQ(calls[63], 1.0f);
    EXPECT_EQ(changed_at[63], 0.0f);
    // A change wakes it: it takes up the clock of the frames it slept through.
    plugin.SetControl("level", 1.0f);
    plugin.Run(64);
    EXPECT_EQ(calls[0], 2.0f);
    EXPECT_EQ(changed_at[0], 40.0f * 64.0f);
    EXPECT_EQ(changed_at[63], 40.0f * 64.0f);
}

// A host may connect or cut an input between any two runs, its other
// buffers kept: the module learns it at the next run's first frame, static
// when cut (and so asleep a block later), streaming again when connected.
TEST_F(Lv2Adapter, InputConnectedOrCutBetweenRunsReachesTheModule) {
    lv2test::Bundle bundle(PROBE_BUNDLE);
    lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 64, 64, ""});
    ASSERT_TRUE(plugin.Valid());
    std::vector<float> input(64, 0.5f);
    std::vector<float> calls(64);
    std::vector<float> changed_at(64);
    plugin.Connect("input", input.data());
    plugin.Connect("calls", calls.data());
    plugin.Connect("changed_at", changed_at.data());
    plugin.SetControl("level", 0.0f);
    struct Step {
        bool connected;
        int runs;
        float calls, changed_at;  // at the end of the runs
    };
    const Step steps[] = {{true, 10, 10.0f, 0.0f}, {false, 20, 11.0f, 640.0f}, {true, 5, 16.0f, 1920.0f}};
    for (const Step& step : steps) {
        plugin.Connect("input", step.connected ? input.data() : nullptr);
        for (int run = 0; run < step.runs; ++run) plugin.Run(64);
        EXPECT_EQ(calls[63], step.calls) << "connected " << step.connected;
        EXPECT_EQ(changed_at[63], step.changed_at) << "connected " << step.connected;
    }
}

// The block length reaches the module as its block size, which the probe,
// as the kit's modules, counts down before it asks to sleep: in runs of 64
// frames it is called block size / 64 times.
TEST_F(Lv2Adapter, BlockLengthReachesTheModuleAsItsBlockSize) {
    struct BlockCase {
        const char* name;
        lv2test::HostFeatures features;
        int32_t set_nominal;  // through the options interface before the first run, or 0
        float calls;
    };
    const BlockCase cases[] = {
        {"nominal block length", {true, 256, 512, ""}, 0, 4.0f},
        {"maximum block length alone", {true, 0, 512, ""}, 0, 8.0f},
        {"no block length: the adapter's own", {true, 0, 0, ""}, 0, 16.0f},
        {"no feature at all", {false, 0, 0, ""}, 0, 16.0f},
        {"set through the options interface", {true, 256, 512, ""}, 128, 2.0f},
    };
    lv2test::Bundle bundle(PROBE_BUNDLE);
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        lv2test::Instance plugin(bundle, kRate, c.features);
        ASSERT_TRUE(plugin.Valid());
        if (c.set_nominal > 0) {
            EXPECT_TRUE(plugin.SetNominalBlockLength(c.set_nominal));
        }
        std::vector<float> calls(64);
        plugin.Connect("calls", calls.data());
        for (int run = 0; run < 40; ++run) plugin.Run(64);
        EXPECT_EQ(calls[63], c.calls);
    }
}

TEST_F(Lv2Adapter, InputSharingAnOutputsBufferIsReadBeforeTheModuleWrites) {
    lv2test::Bundle bundle(PROBE_BUNDLE);
    lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 256, 256, ""});
    ASSERT_TRUE(plugin.Valid());
    std::vector<float> shared(256);
    std::vector<float> scratch(256);
    plugin.Connect("input", shared.data());
    plugin.Connect("delayed", shared.data());
    plugin.Connect("calls", scratch.data());
    plugin.Connect("changed_at", scratch.data());
    // Runs after the first too, the buffers kept.
    for (size_t run = 0; run < 3; ++run) {
        const size_t first = run * shared.size();
        for (size_t i = 0; i < shared.size(); ++i) shared[i] = static_cast<float>(first + i + 1);
        plugin.Run(256);
        // Input 1, 2, 3, ... one frame late: 0, 1, 2, ...
        for (size_t i = 0; i < shared.size(); ++i)
            ASSERT_EQ(shared[i], static_cast<float>(first + i)) << "run " << run << ", frame " << i;
    }
}

// A host such as jalv connects both atom ports and sends an empty sequence
// in most runs. Such runs leave the notify output a valid empty sequence,
// and a patch:Set after them still reaches the module at its own frame: the
// queue shows the seed file's first slot from there on. A notice pending
// from outside a run (a state restored) is still sent.
TEST_F(Lv2Adapter, EmptyAtomRunsNotifyNothingAndASetAfterThemLandsAtItsFrame) {
    lv2test::Bundle bundle(MODULE_BUNDLE);
    lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 64, 64, ""});
    ASSERT_TRUE(plugin.Valid());
    const LV2_URID sequence_type = plugin.Map(LV2_ATOM__Sequence);
    std::vector<float> input(64, 0.25f);
    std::vector<float> next(64, 0.0f);  // no step: Output is the first slot
    std::vector<float> output(64);
    plugin.Connect("input", input.data());
    plugin.Connect("next", next.data());
    plugin.Connect("output", output.data());
    plugin.SetControl("queue_length", 4.0f);
    plugin.SetControl("clear", 0.0f);
    // The first run connects the atom input: a name without a file.
    plugin.SetText("file_name", 0, (m_dir / "none.txt").string());
    plugin.Run(64);
    ASSERT_EQ(plugin.Notified(), (m_dir / "none.txt").string());
    for (int run = 0; run < 8; ++run) {
        plugin.Run(64);
        const LV2_Atom_Sequence& notify = plugin.NotifyBuffer();
        ASSERT_EQ(notify.atom.type, sequence_type) << "run " << run;
        ASSERT_EQ(notify.atom.size, sizeof(LV2_Atom_Sequence_Body)) << "run " << run;
        EXPECT_EQ(notify.body.unit, 0u);
    }
    const float before = output[63];
    constexpr uint32_t kAt = 37;
    plugin.SetText("file_name", kAt, m_seed);
    plugin.Run(64);
    EXPECT_EQ(plugin.Notified(), m_seed);
    for (uint32_t i = 0; i < kAt; ++i) ASSERT_EQ(output[i], before) << "frame " << i;
    EXPECT_NE(output[kAt], before);
    for (uint32_t i = kAt; i < 64; ++i) ASSERT_EQ(output[i], output[kAt]) << "frame " << i;

    // A state restored between empty runs is notified at the next run.
    LilvState* state = plugin.Save((m_dir / "state").string());
    ASSERT_NE(state, nullptr);
    plugin.SetText("file_name", 0, (m_dir / "none.txt").string());
    plugin.Run(64);
    plugin.Run(64);
    ASSERT_EQ(plugin.Notified(), (m_dir / "none.txt").string());
    plugin.Restore(state);
    lilv_state_free(state);
    plugin.Run(64);
    ASSERT_FALSE(plugin.Notified().empty());
    EXPECT_TRUE(fs::equivalent(plugin.Notified(), m_seed)) << plugin.Notified();
}

// Steps at nine pins: its four step inputs have no variable, so the module
// keeps the blocks it asked for at open and the adapter copies into them;
// Order is a choice port, Hold a toggle.
TEST_F(Lv2Adapter, StepsGivesTheDirectHostsOutput) {
    constexpr int32_t kPins = 9;
    constexpr uint32_t kHoldOn = 1337;  // a run starts here
    std::vector<std::vector<float>> inputs(kPins);  // by pin: Clock and the four steps
    for (uint32_t i = 0; i < kFrames; ++i) {
        inputs[0].push_back(i % 50 < 3 ? 1.0f : -1.0f);
        for (int32_t step = 5; step < kPins; ++step)
            inputs[step].push_back(static_cast<float>(step) + static_cast<float>(i % 17) / 17.0f);
    }
    const int32_t audio_inputs[] = {0, 5, 6, 7, 8};

    std::vector<float> direct;
    {
        sehost::HostFailure failure;
        auto library = sehost::ModuleLibrary::Load(STEPS_LIBRARY, &failure);
        ASSERT_TRUE(library) << failure.message;
        auto instance = library->CreateInstance(&failure);
        instance->SetPinCount(kPins);
        instance->SetSampleRate(static_cast<float>(kRate));
        instance->SetBlockSize(64);
        instance->Open();
        instance->Resume();
        for (const int32_t pin : audio_inputs) instance->SendPinChange(pin, StatusStreaming, 0, 0);
        instance->SetChoice(1, 2, 0);  // Order: Ping-pong
        instance->SetBool(2, false, 0);
        instance->SetFloat(3, 0.5f, 0);
        for (uint32_t frame = 0; frame < kFrames; frame += 64) {
            const uint32_t frames = std::min<uint32_t>(64, kFrames - frame);
            if (kHoldOn >= frame && kHoldOn < frame + frames) instance->SetBool(2, true, kHoldOn);
            for (const int32_t pin : audio_inputs) {
                for (uint32_t i = 0; i < frames; ++i) instance->Samples(pin)[i] = inputs[pin][frame + i];
            }
            instance->RunBlock(0, static_cast<int32_t>(frames));
            const auto output = instance->Samples(4).first(frames);
            direct.insert(direct.end(), output.begin(), output.end());
        }
    }

    std::vector<float> plugged(kFrames);
    {
        lv2test::Bundle bundle(STEPS_BUNDLE);
        lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 64, 64, ""});
        ASSERT_TRUE(plugin.Valid());
        plugin.SetControl("order", 1.6f);  // the nearest choice: Ping-pong
        plugin.SetControl("hold", 0.0f);
        plugin.SetControl("threshold", 0.5f);
        const char* symbols[] = {"clock", "", "", "", "", "step", "step_2", "step_3", "step_4"};
        const uint32_t runs[] = {37, 64, 100};
        size_t k = 0;
        for (uint32_t frame = 0; frame < kFrames;) {
            uint32_t frames = std::min(runs[k++ % 3], kFrames - frame);
            if (kHoldOn > frame && kHoldOn < frame + frames) frames = kHoldOn - frame;
            if (frame == kHoldOn) plugin.SetControl("hold", 1.0f);
            for (const int32_t pin : audio_inputs) plugin.Connect(symbols[pin], inputs[pin].data() + frame);
            plugin.Connect("output", plugged.data() + frame);
            plugin.Run(frames);
            frame += frames;
        }
    }
    EXPECT_EQ(FirstDifference(direct, plugged), -1);
    EXPECT_NE(std::find(plugged.begin(), plugged.end(), 8.0f), plugged.end());  // the fourth step was reached
}

// Once the first values are in, a run with streaming inputs and steps of
// the queue but no change allocates nothing, in the adapter or the module.
TEST_F(Lv2Adapter, RunsWithoutChangesAllocateNothing) {
    const Signals signals = MakeSignals();
    std::vector<float> output(kFrames);
    lv2test::Bundle bundle(MODULE_BUNDLE);
    lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 64, 64, ""});
    ASSERT_TRUE(plugin.Valid());
    plugin.SetControl("queue_length", 4.0f);
    plugin.SetControl("clear", 0.0f);
    auto run = [&](uint32_t frame) {
        plugin.Connect("input", const_cast<float*>(signals.input.data()) + frame);
        plugin.Connect("next", const_cast<float*>(signals.next.data()) + frame);
        plugin.Connect("output", output.data() + frame);
        plugin.Run(64);
    };
    run(0);
    const int64_t before = unit::TotalAllocations();
    for (uint32_t frame = 64; frame + 64 <= kFrames; frame += 64) run(frame);
    EXPECT_EQ(unit::TotalAllocations(), before);
    EXPECT_NE(output[kFrames - 100], output[100]);  // the queue stepped
}

// Runs up to the host's maximum block length reach the module as one block
// call, however short the nominal length; a longer run is cut to it.
TEST_F(Lv2Adapter, RunsUpToTheMaximumBlockLengthAreOneBlock) {
    lv2test::Bundle bundle(PROBE_BUNDLE);
    lv2test::Instance plugin(bundle, kRate, lv2test::HostFeatures{true, 64, 256, ""});
    ASSERT_TRUE(plugin.Valid());
    std::vector<float> input(300, 0.5f);  // streaming: the probe never sleeps
    std::vector<float> calls(300);
    std::vector<float> scratch(300);
    plugin.Connect("input", input.data());
    plugin.Connect("calls", calls.data());
    plugin.Connect("changed_at", scratch.data());
    plugin.Connect("delayed", scratch.data());
    struct RunCase {
        uint32_t frames;
        float block_calls;
    };
    const RunCase runs[] = {{200, 1}, {200, 1}, {256, 1}, {65, 1}, {300, 2}, {200, 1}};
    float total = 0.0f;
    for (const RunCase& run : runs) {
        SCOPED_TRACE(::testing::Message() << "a run of " << run.frames << " frames after " << total << " calls");
        plugin.Run(run.frames);
        total += run.block_calls;
        EXPECT_EQ(calls[run.frames - 1], total);
        if (run.block_calls == 1) {
            EXPECT_EQ(calls[0], total) << "one call from the first frame on";
        }
    }
}

// The probe's outputs, as it fills them: Log the pins of its changes in
// order, Report what it counted (tests/lv2/fixtures/pin_probe.cpp).
enum ProbePin : int32_t { ProbeMode = 0, ProbeName = 1, ProbeLevel = 2, ProbeLabel = 3 };
enum ProbeReport : size_t { kRuns, kNameChanges, kNameLength, kShortCopyZero, kShortCopyBeyond };
constexpr float kNoChange = -1.0f;

class PinProbe : public Lv2Adapter {
protected:
    void SetUp() override {
        Lv2Adapter::SetUp();
        m_bundle = std::make_unique<lv2test::Bundle>(PIN_PROBE_BUNDLE);
        m_plugin = std::make_unique<lv2test::Instance>(*m_bundle, kRate, lv2test::HostFeatures{true, 64, 64, ""});
        ASSERT_TRUE(m_plugin->Valid());
        m_plugin->Connect("log", m_log.data());
        m_plugin->Connect("report", m_report.data());
        m_plugin->SetControl("mode", 1.0f);
        m_plugin->SetControl("level", 2.0f);
    }
    void TearDown() override {
        m_plugin.reset();
        m_bundle.reset();
        Lv2Adapter::TearDown();
    }
    float Report(ProbeReport what) const { return m_report[what]; }

    std::unique_ptr<lv2test::Bundle> m_bundle;
    std::unique_ptr<lv2test::Instance> m_plugin;
    std::vector<float> m_log = std::vector<float>(64);
    std::vector<float> m_report = std::vector<float>(64);
};

// At the first run the parameters get their start values before the
// inputs, each kind in pin order, whatever the order of the pins: a module
// that reads a file named by an input reads it into its parameters' state.
TEST_F(PinProbe, ParametersStartBeforeInputs) {
    m_plugin->Run(64);
    const std::vector<float> order(m_log.begin(), m_log.begin() + 5);
    EXPECT_EQ(order, (std::vector<float>{ProbeLevel, ProbeLabel, ProbeMode, ProbeName, kNoChange}));
}

// A text reaches the module within the capacity the module gives, ended by
// a zero there, nothing written beyond it.
TEST_F(PinProbe, CopiedTextEndsWithinTheModulesBuffer) {
    m_plugin->Run(64);
    const std::string texts[] = {"", "abcdef", "abcdefg", "abcdefgh", std::string(300, 't')};
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::Message() << "a text of " << text.size() << " bytes into 8");
        const float changes = Report(kNameChanges);
        m_plugin->SetText("name", 0, text);
        m_plugin->Run(64);
        EXPECT_EQ(Report(kNameChanges), changes + 1);
        EXPECT_EQ(Report(kNameLength), static_cast<float>(text.size()));
        EXPECT_EQ(Report(kShortCopyZero), static_cast<float>(std::min<size_t>(text.size(), 7)));
        EXPECT_EQ(Report(kShortCopyBeyond), 0.0f);
    }
}

// A patch:Set whose string has no room in the adapter, its zero included,
// or lacks its zero, is refused: the module sees no change and keeps the
// text it had. The longest text that fits is taken whole.
TEST_F(PinProbe, PatchSetBeyondTheTextCapacityOrUnterminatedIsRefused) {
    constexpr size_t kCapacity = 4096;  // the adapter's room for a text, its zero included
    struct SetCase {
        const char* name;
        std::string body;  // the string atom's bytes
        bool taken;
    };
    const SetCase cases[] = {
        {"a string of one byte less than the capacity", std::string(kCapacity - 1, 'a') + '\0', true},
        {"a string of the capacity", std::string(kCapacity, 'b') + '\0', false},
        {"a string without its zero", "cde", false},
        {"an empty body", "", false},
        {"a short string", std::string("fg") + '\0', true},
    };
    m_plugin->Run(64);
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float runs = Report(kRuns);
        const float changes = Report(kNameChanges);
        const float length = Report(kNameLength);
        m_plugin->SetTextBody("name", 0, c.body);
        m_plugin->Run(64);
        ASSERT_EQ(Report(kRuns), runs + 1);
        EXPECT_EQ(Report(kNameChanges), c.taken ? changes + 1 : changes);
        EXPECT_EQ(Report(kNameLength), c.taken ? static_cast<float>(c.body.size() - 1) : length);
    }
}

// The probe asks to sleep at open and when its block size is set, with its
// outputs static, but never inside a block: it is still run every time.
TEST_F(PinProbe, SleepAskedOutsideABlockIsIgnored) {
    float runs = 0.0f;
    for (int run = 0; run < 4; ++run) {
        m_plugin->Run(64);
        EXPECT_EQ(Report(kRuns), ++runs) << "after the open, run " << run;
    }
    EXPECT_TRUE(m_plugin->SetNominalBlockLength(32));
    for (int run = 0; run < 4; ++run) {
        m_plugin->Run(64);
        EXPECT_EQ(Report(kRuns), ++runs) << "after the block length was set, run " << run;
    }
}

// A File Name that gives no file is told in the host's log, in words that
// name it and give the system's reason, never from within `run` (log:log
// is not real-time safe): a load's report made in a run waits for the next
// call that is not real-time. No file appears and none is written, but for
// the one the module keeps: a name too long for the plug-in is refused, in
// words, and the module keeps the name it had.
TEST_F(Lv2Adapter, FileNamesThatGiveNoFileAreLoggedOutsideRun) {
    struct Logged {
        const char* type;
        const char* words;  // the entry's first words
    };
    struct BadName {
        const char* name;
        std::string file_name;
        bool make_folder;
        std::vector<Logged> logged;  // in order
        const char* reason;          // in every error of the module
        const char* saved = nullptr;  // the one file the case leaves
    };
    const BadName cases[] = {
        {"a folder that does not exist", "no-such-folder/queue.txt", false,
         {{"Error", "could not read "}, {"Error", "could not save the queue to "}}, "No such file or directory"},
        {"a file under /proc", "/proc/rukel-queue.txt", false,
         {{"Error", "could not save the queue to /proc/rukel-queue.txt: "}}, "No such file or directory"},
        {"an empty name", "", false, {{"Warning", "the File Name is empty"}}, nullptr},
        {"a folder", "folder", true,
         {{"Error", "could not read "}, {"Error", "could not save the queue to "}}, "Is a directory"},
        // Absolute, so that the adapter's making it absolute adds nothing.
        {"a name of 5000 bytes", "/" + std::string(4999, 'n'), false,
         {{"Error", "the File Name given is 5000 bytes long, more than the 4095 this plug-in keeps: "
                    "refused, the File Name stays "}},
         nullptr, "RukelData.txt"},
        {"a good name", "queue.txt", false, {}, nullptr, "queue.txt"},
    };
    lv2test::Bundle bundle(MODULE_BUNDLE);
    LilvNodes* optional = lilv_plugin_get_optional_features(bundle.Plugin());
    LilvNode* log_feature = lilv_new_uri(bundle.World(), LV2_LOG__log);
    EXPECT_TRUE(lilv_nodes_contains(optional, log_feature)) << "the Turtle offers log:log as optional";
    lilv_node_free(log_feature);
    lilv_nodes_free(optional);
    for (const BadName& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "folder");
        fs::remove(m_dir / "queue.txt");
        fs::remove(m_dir / "RukelData.txt");
        if (c.make_folder) fs::create_directory(m_dir / "folder");
        std::vector<std::string> before;
        for (const auto& entry : fs::directory_iterator(m_dir)) before.push_back(entry.path().filename().string());
        lv2test::Log log;
        {
            lv2test::HostFeatures features{true, 64, 64, ""};
            features.log = &log;
            lv2test::Instance plugin(bundle, kRate, features);
            ASSERT_TRUE(plugin.Valid());
            std::vector<float> output(64);
            plugin.Connect("output", output.data());
            plugin.Run(64);  // the default name first, a file not there yet
            plugin.SetText("file_name", 10, c.file_name);
            plugin.Run(64);
            plugin.Run(64);
            EXPECT_TRUE(log.entries.empty()) << "logged in a run: " << log.entries.front().text;
        }
        std::string all;
        for (const lv2test::Log::Entry& entry : log.entries) all += "\n  " + entry.type + ": " + entry.text;
        SCOPED_TRACE("logged:" + all);
        ASSERT_EQ(log.entries.size(), c.logged.size());
        for (size_t k = 0; k < c.logged.size(); ++k) {
            const lv2test::Log::Entry& entry = log.entries[k];
            EXPECT_EQ(entry.type, c.logged[k].type);
            EXPECT_EQ(entry.text.rfind(c.logged[k].words, 0), 0u) << entry.text;
            EXPECT_FALSE(entry.in_run);
            if (c.reason != nullptr && entry.type == "Error") {
                const char* end = entry.text.rfind("could not save", 0) == 0 ? ";" : "\n";
                EXPECT_NE(entry.text.find(std::string(": ") + c.reason + end), std::string::npos) << entry.text;
            }
        }
        std::vector<std::string> after;
        for (const auto& entry : fs::directory_iterator(m_dir)) after.push_back(entry.path().filename().string());
        if (c.saved != nullptr) {
            EXPECT_EQ(std::erase(after, c.saved), 1u) << c.saved << " saved";
        }
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::exists("/proc/rukel-queue.txt"));
    }
    EXPECT_TRUE(fs::exists(m_dir / "queue.txt")) << "the good name saved";
}

}  // namespace
