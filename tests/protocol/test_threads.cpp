// Instances of the built library on several threads at once, as a multi-core
// host runs them: pin changes, resizes, Clears, saves to files of their own
// and loads of one shared file, all at the same time. Each thread's Output,
// and the file its instance leaves, are bit for bit those of the same
// instance run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ModuleUnderTest.h"
#include "StartLatch.h"
#include "tests/support/ScratchFiles.h"
#include "tests/unit/test_seed.h"

namespace protocol_test {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;
// Each life opens an instance, runs it and closes it; the next life loads
// what the last one saved.
constexpr int kLives = 3;
constexpr int kBlocksPerLife = 300;

// Relative to the working directory (nothing here changes it, since all
// threads share it), and this process's own: the suite runs these tests a
// second time under valgrind, maybe at the same time, in the same directory.
const std::string& Directory() {
    static const std::string directory = "threads-tests-" + std::to_string(std::random_device{}());
    return directory;
}
std::string SharedFile() { return Directory() + "/shared.txt"; }
// Values that no Input sample takes (those are multiples of 0.25), so that
// a load of this file shows on Output.
constexpr const char* kSharedText =
    "3, 1.100000, -2.200000, 3.300000, 4.400000, -5.500000, 6.600000, 7.700000, 8.800000, "
    "9.900000, 10.100000\r\n"
    "-11.100000, 12.100000\r\n";

std::string OwnFile(int session) {
    return Directory() + "/own-" + std::to_string(session) + ".txt";
}

// Also after a run that left the shared file read-only: Windows deletes no
// read-only file.
void RemoveDirectory() {
    std::error_code absent;
    fs::permissions(SharedFile(), fs::perms::owner_write, fs::perm_options::add, absent);
    fs::remove_all(Directory());
}

// ---- A planned session ------------------------------------------------------------

enum class Change { QueueLength, Clear, LoadShared, LoadOwn, InputStatus, NextStatus };

struct TimedChange {
    int32_t delay;  // frames after the block's first frame, inside the block
    Change kind;
    int32_t value;  // length, choice or status
};

struct Block {
    int32_t offset;
    int32_t frames;
    std::vector<TimedChange> changes;
    bool reads_shared = false;
};

struct Life {
    uint32_t start_clock;
    float sample_rate;
    int32_t block_size;
    std::vector<Block> blocks;
    std::vector<float> input;  // one sample per frame of the life
    std::vector<float> next;
};

struct Session {
    std::string own_file;
    std::vector<Life> lives;
};

// Runs of zeros and of positive values: a rising edge at each change to positive.
std::vector<float> NextSignal(std::mt19937& random, size_t frames) {
    std::vector<float> signal;
    while (signal.size() < frames) {
        const float level = random() % 2 == 0 ? 0.0f : 0.5f + static_cast<float>(random() % 4);
        signal.insert(signal.end(), 1 + random() % 48, level);
    }
    signal.resize(frames);
    return signal;
}

std::vector<float> InputSignal(std::mt19937& random, size_t frames) {
    std::vector<float> signal(frames);
    for (float& sample : signal) sample = static_cast<float>(static_cast<int>(random() % 65) - 32) * 0.25f;
    return signal;
}

// A Clear only while the File Name names the instance's own file, which it
// deletes; the shared file is only ever read. Every life closes with its own
// file named, so that the save goes there.
Session PlanSession(int id, unsigned seed) {
    std::mt19937 random(seed);
    Session session{OwnFile(id), {}};
    for (int life_index = 0; life_index < kLives; ++life_index) {
        Life life{static_cast<uint32_t>(random() % (1u << 30)), 44100.0f,
                  static_cast<int32_t>(1 + random() % 2048), {}, {}, {}};
        bool names_own = life_index > 0;
        size_t frames = 0;
        for (int index = 0; index < kBlocksPerLife; ++index) {
            Block block;
            block.frames = static_cast<int32_t>(1 + random() % 512);
            block.offset = static_cast<int32_t>(random() % (4096 - block.frames + 1));
            auto at = [&](Change kind, int32_t value) {
                const auto delay = static_cast<int32_t>(random() % static_cast<uint32_t>(block.frames));
                block.changes.push_back({delay, kind, value});
            };
            if (index == 0) {
                block.changes.push_back({0, Change::InputStatus, StatusStreaming});
                block.changes.push_back({0, Change::NextStatus, StatusStreaming});
                block.changes.push_back({0, Change::QueueLength, static_cast<int32_t>(1 + random() % 24)});
                block.changes.push_back({0, names_own ? Change::LoadOwn : Change::LoadShared, 0});
            } else if (index == kBlocksPerLife - 1) {
                if (!names_own) at(Change::LoadOwn, 0);
                names_own = true;
            } else {
                switch (random() % 24) {
                    case 0: at(Change::QueueLength, static_cast<int32_t>(1 + random() % 40)); break;
                    case 1: if (names_own) at(Change::Clear, static_cast<int32_t>(random() % 2)); break;
                    case 2: at(Change::LoadShared, 0); names_own = false; break;
                    case 3: at(Change::LoadOwn, 0); names_own = true; break;
                    case 4: at(Change::InputStatus, random() % 2 == 0 ? StatusStatic : StatusStreaming); break;
                    case 5: at(Change::NextStatus, random() % 2 == 0 ? StatusStatic : StatusStreaming); break;
                    default: break;
                }
            }
            block.reads_shared = std::any_of(block.changes.begin(), block.changes.end(),
                                             [](const TimedChange& c) { return c.kind == Change::LoadShared; });
            frames += static_cast<size_t>(block.frames);
            life.blocks.push_back(std::move(block));
        }
        life.input = InputSignal(random, frames);
        life.next = NextSignal(random, frames);
        session.lives.push_back(std::move(life));
    }
    return session;
}

// ---- Running it ---------------------------------------------------------------

struct SessionResult {
    std::vector<uint32_t> output;  // the bits of every Output frame of every life
    std::string saved;             // the own file after the last close
    std::string failure;           // why the session could not run
};

void Send(sehost::HostedInstance& instance, const Session& session, const TimedChange& change) {
    const uint32_t time = instance.SampleClock() + static_cast<uint32_t>(change.delay);
    switch (change.kind) {
        case Change::QueueLength: instance.SetFloat(kQueueLength, static_cast<float>(change.value), time); break;
        case Change::Clear: instance.SetChoice(kClear, change.value, time); break;
        case Change::LoadShared: instance.SetText(kFileName, SharedFile(), time); break;
        case Change::LoadOwn: instance.SetText(kFileName, session.own_file, time); break;
        case Change::InputStatus: instance.SendPinChange(kInput, change.value, 0, time); break;
        case Change::NextStatus: instance.SendPinChange(kNext, change.value, 0, time); break;
    }
}

// Every open of the data file is exclusive, so two instances reading the
// shared file at the same instant would see one of them refused, as if
// another program held it. Blocks that read it take turns here; all else
// runs at once.
SessionResult RunSession(const Session& session, std::mutex& reading_room) {
    SessionResult result;
    for (const Life& life : session.lives) {
        sehost::HostFailure failure;
        auto instance = ModuleUnderTest()->CreateInstance(&failure);
        if (instance == nullptr) {
            result.failure = "no instance: " + failure.message;
            return result;
        }
        instance->SetSampleClock(life.start_clock);
        instance->SetSampleRate(life.sample_rate);
        instance->SetBlockSize(life.block_size);
        instance->Open();
        size_t done = 0;
        for (const Block& block : life.blocks) {
            for (const TimedChange& change : block.changes) Send(*instance, session, change);
            const auto begin = static_cast<std::ptrdiff_t>(done);
            std::copy_n(life.input.begin() + begin, block.frames, instance->Samples(kInput).begin() + block.offset);
            std::copy_n(life.next.begin() + begin, block.frames, instance->Samples(kNext).begin() + block.offset);
            bool ran = false;
            if (block.reads_shared) {
                std::lock_guard turn(reading_room);
                ran = instance->RunBlock(block.offset, block.frames);
            } else {
                ran = instance->RunBlock(block.offset, block.frames);
            }
            if (!ran) {
                result.failure = "the host refused a block";
                return result;
            }
            for (int32_t frame = 0; frame < block.frames; ++frame)
                result.output.push_back(SampleAt(instance->Samples(kOutput), static_cast<size_t>(block.offset + frame)).bits);
            done += static_cast<size_t>(block.frames);
        }
        if (instance->Close() != 1) {
            result.failure = "RequestClose answered other than 1";
            return result;
        }
    }
    result.saved = test_support::ReadBytes(session.own_file);
    return result;
}

bool MultipleOfAQuarter(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value * 4.0f == std::floor(value * 4.0f);
}

std::string FirstDifference(const std::vector<uint32_t>& seen, const std::vector<uint32_t>& alone) {
    const auto [at, _] = std::mismatch(seen.begin(), seen.end(), alone.begin(), alone.end());
    const size_t frame = static_cast<size_t>(at - seen.begin());
    if (frame >= seen.size() || frame >= alone.size())
        return std::to_string(seen.size()) + " frames instead of " + std::to_string(alone.size());
    std::ostringstream text;
    text << "frame " << frame << ": ";
    PrintTo(SampleWord{seen[frame]}, &text);
    text << " instead of ";
    PrintTo(SampleWord{alone[frame]}, &text);
    return text.str();
}

TEST(InstancesOnThreads, EachThreadGivesTheOutputAndFileOfItsInstanceAlone) {
    ASSERT_NE(ModuleUnderTest(), nullptr);
    const unsigned seed = unit::TestSeed();
    RemoveDirectory();
    fs::create_directories(Directory());
    test_support::WriteBytes(SharedFile(), kSharedText);
    // Loads need no more than reading it.
    fs::permissions(SharedFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    std::vector<Session> sessions;
    for (int id = 0; id < kThreads; ++id) sessions.push_back(PlanSession(id, seed + static_cast<unsigned>(id)));
    auto remove_own_files = [&sessions] {
        for (const Session& session : sessions) fs::remove(session.own_file);
    };
    std::mutex reading_room;

    std::vector<SessionResult> alone;
    remove_own_files();
    for (const Session& session : sessions) alone.push_back(RunSession(session, reading_room));

    std::vector<SessionResult> together(sessions.size());
    remove_own_files();
    {
        modhost::StartLatch start(kThreads);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < sessions.size(); ++i) {
            threads.emplace_back([&, i] {
                start.ArriveAndWait();
                together[i] = RunSession(sessions[i], reading_room);
            });
        }
        for (std::thread& thread : threads) thread.join();
    }

    for (size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        ASSERT_EQ(alone[i].failure, "");
        ASSERT_EQ(together[i].failure, "");
        // The shared file's values reached Output: the loads were real.
        EXPECT_FALSE(std::all_of(alone[i].output.begin(), alone[i].output.end(), MultipleOfAQuarter));
        EXPECT_TRUE(together[i].output == alone[i].output) << FirstDifference(together[i].output, alone[i].output);
        EXPECT_NE(alone[i].saved, "");
        EXPECT_EQ(together[i].saved, alone[i].saved);
    }
    EXPECT_EQ(test_support::ReadBytes(SharedFile()), kSharedText);
    RemoveDirectory();
}

}  // namespace
}  // namespace protocol_test
