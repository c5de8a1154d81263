// Instances on several threads at once, as a multi-core host runs them: each
// gives the Output it gives alone. A module that keeps state shared between
// its instances (a static variable, a cache) shows it here.
#include <algorithm>
#include <bit>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CheckCase.h"
#include "CheckContext.h"
#include "Plan.h"
#include "StartLatch.h"

namespace modhost::check {

namespace {

constexpr int kThreads = 4;
constexpr int32_t kSegments = 12;
constexpr int32_t kMaxSegmentFrames = 6000;

// One instance's part: its plan and block split, fixed before any run.
struct Part {
    Plan plan;
    Random split{0};
};

// Text pins name files in the check's directory, of which the plans draw a
// few names; each instance gets names of its own, so that no two instances
// open one file (the opens of a data file may be exclusive).
void OwnFileNames(Plan& plan, const std::filesystem::path& directory, int instance) {
    for (Segment& segment : plan.segments) {
        for (PlannedChange& change : segment.changes) {
            if (!change.text) continue;
            const std::filesystem::path name(*change.text);
            if (name.parent_path() == directory)
                *change.text = (directory / ("instance" + std::to_string(instance) + "-" + name.filename().string())).string();
        }
    }
}

// Every file the run left, so that the next run starts from the same files.
void RemoveFiles(const std::filesystem::path& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        std::filesystem::remove_all(entry.path());
}

// Opens each instance here, then runs its part and closes it on a thread of
// its own, all threads starting together. A check that fails on a thread
// fails the check with the first reason.
std::vector<Outputs> RunTogether(std::vector<std::unique_ptr<sehost::HostedInstance>>& instances,
                                 const std::vector<Part>& parts) {
    std::vector<Outputs> outputs(parts.size());
    std::vector<std::string> failures(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        instances[i]->SetSampleClock(parts[i].plan.start_clock);
        instances[i]->SetSampleRate(parts[i].plan.sample_rate);
        instances[i]->SetBlockSize(parts[i].plan.block_size);
        instances[i]->Open();
    }
    StartLatch start(static_cast<std::ptrdiff_t>(parts.size()));
    auto run = [&](size_t i) {
        start.ArriveAndWait();
        try {
            PlanRunOptions options;
            options.open = false;
            outputs[i] = RunPlan(*instances[i], parts[i].plan, parts[i].split, options);
            instances[i]->Close();
        } catch (const CheckFailed& failed) {
            failures[i] = "on thread " + std::to_string(i) + ": " + failed.reason;
        } catch (const std::exception& error) {
            failures[i] = "on thread " + std::to_string(i) + ": " + error.what();
        }
    };
    std::vector<std::thread> threads;
    std::string start_failure;
    for (size_t i = 0; i < parts.size() && start_failure.empty(); ++i) {
        try {
            threads.emplace_back(run, i);
        } catch (const std::system_error& error) {
            // The threads that did start must not wait for the rest.
            start_failure = "could not start thread " + std::to_string(i) + ": " + error.what();
            start.CountDown(static_cast<std::ptrdiff_t>(parts.size() - i));
        }
    }
    for (std::thread& thread : threads) thread.join();
    if (!start_failure.empty()) Fail(start_failure);
    for (const std::string& failure : failures)
        if (!failure.empty()) Fail(failure);
    return outputs;
}

void CheckParallel(CheckContext& context) {
    std::vector<std::unique_ptr<sehost::HostedInstance>> instances;
    std::vector<Part> parts;
    for (int i = 0; i < kThreads; ++i) {
        instances.push_back(context.NewInstance());
        Part part{RandomPlan(context, *instances.back(), kSegments, kMaxSegmentFrames, ValueRange::Ordinary),
                  context.Rng().Split()};
        OwnFileNames(part.plan, context.Directory(), i);
        parts.push_back(std::move(part));
    }

    // Alone: one instance after the other, each opened, run and closed
    // before the next is opened.
    std::vector<Outputs> alone;
    for (size_t i = 0; i < parts.size(); ++i) {
        auto instance = context.NewInstance();
        alone.push_back(RunPlan(*instance, parts[i].plan, parts[i].split));
        instance->Close();
    }
    RemoveFiles(context.Directory());

    // Together: every instance opened first, then all run at once, so that
    // an instance that shares state with another sees the other's changes
    // however the threads happen to be scheduled.
    const std::vector<Outputs> together = RunTogether(instances, parts);

    for (size_t i = 0; i < parts.size(); ++i) {
        for (size_t pin = 0; pin < alone[i].size(); ++pin) {
            const std::vector<float>& expected = alone[i][pin];
            const std::vector<float>& seen = together[i][pin];
            for (size_t frame = 0; frame < expected.size() && frame < seen.size(); ++frame) {
                if (std::bit_cast<uint32_t>(seen[frame]) != std::bit_cast<uint32_t>(expected[frame]))
                    Fail("with " + std::to_string(kThreads) + " instances on as many threads, output pin " +
                         std::to_string(pin) + " of instance " + std::to_string(i) + " differs from the same instance alone, at " +
                         DescribeDifference(frame, seen[frame], expected[frame]));
            }
        }
    }
}

}  // namespace

void AddThreadChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"threads-parallel",
                      "instances on several threads at once, each with its own pin changes, input "
                      "and files, give the Output each gives alone, bit for bit",
                      &CheckParallel});
}

}  // namespace modhost::check
