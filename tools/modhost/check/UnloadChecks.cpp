// The library as a host that places and removes modules all day meets it:
// loaded and unloaded again and again in one process, it leaves nothing
// behind.
#include <filesystem>
#include <string>

#include "CheckCase.h"
#include "CheckContext.h"
#include "Plan.h"
#include "host/LoadCycles.h"

namespace modhost::check {

namespace {

constexpr int kUnloadCycles = 2000;

void CheckLibraryUnload(CheckContext& context) {
    context.Library();
    const std::string extension = std::filesystem::path(context.ModulePath()).extension().string();
    sehost::LoadCycles run;
    run.cycles = kUnloadCycles;
    // Each load: one instance, opened, run through a short random plan and
    // closed, the way a host places a module and removes it.
    run.use = [&context](sehost::ModuleLibrary& library) -> std::string {
        sehost::HostFailure failure;
        auto instance = library.CreateInstance(&failure);
        if (instance == nullptr) return failure.message;
        const Plan plan = RandomPlan(context, *instance, 2, 256, ValueRange::Ordinary);
        RunPlan(*instance, plan, context.Rng().Split());
        return CloseFault(*instance);
    };
    const sehost::LoadCycleRun result =
        sehost::RunLoadCycles(context.ModulePath(), context.FileName("unloaded-copy" + extension), run);
    if (!result.failure.empty()) Fail(result.failure);
    const std::string growth = sehost::ResourceGrowth(result.warmed_up, result.end);
    if (!growth.empty())
        Fail(std::to_string(run.cycles - run.warm_up) + " loads and unloads after " +
             std::to_string(run.warm_up) + " left the process with more: " + growth);
}

}  // namespace

void AddUnloadChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"library-unload",
                      "2000 loads and unloads of a copy of the library, each placing and "
                      "removing one instance, leave the process's handles, memory, threads and "
                      "TLS slots as they were",
                      &CheckLibraryUnload});
}

}  // namespace modhost::check
