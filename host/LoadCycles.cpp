/*
 * Repeatedly loads, uses and unloads a copy of a module library while the original stays loaded,
 * and asks the system loader after each step whether the copy is really in or out. The process is
 * measured once after the warm-up and once after the last cycle, for the caller to compare. The
 * first failure ends the run.
 */
#include "host/LoadCycles.h"

#include <filesystem>
#include <system_error>

#include "host/SharedLibrary.h"

namespace sehost {

LoadCycleRun RunLoadCycles(const std::string& path, const std::string& copy_path,
                           const LoadCycles& run) {
    LoadCycleRun result;
    // The loader tells a loaded library by its full path.
    const std::string copy = std::filesystem::absolute(copy_path).string();
    HostFailure failure;
    const auto original = ModuleLibrary::Load(path, &failure);
    if (original == nullptr) {
        result.failure = failure.message;
        return result;
    }
    std::error_code error;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        result.failure = "cannot copy " + path + " to " + copy + ": " + error.message();
        return result;
    }
    for (int cycle = 1; cycle <= run.cycles; ++cycle) {
        const std::string at = "cycle " + std::to_string(cycle) + ": ";
        {
            // Owned by this inner block, so the unload happens at its closing brace, before the
            // check below. An instance that run.use leaves alive would keep the copy loaded and
            // fail that check.
            auto library = ModuleLibrary::Load(copy, &failure);
            if (library == nullptr) {
                result.failure = at + failure.message;
                return result;
            }
            // Else a library that stays loaded could not be told from one unloaded.
            if (!os::IsLibraryLoaded(copy)) {
                result.failure = at + "the loaded library is not seen loaded";
                return result;
            }
            if (run.use) {
                if (std::string why = run.use(*library); !why.empty()) {
                    result.failure = at + why;
                    return result;
                }
            }
        }
        if (os::IsLibraryLoaded(copy)) {
            result.failure = at + "the library is still loaded after its unload";
            return result;
        }
        // Taken after the unload; with the defaults, cycles 51 to 2000 lie between the two
        // measures.
        if (cycle == run.warm_up) result.warmed_up = MeasureProcess();
    }
    result.end = MeasureProcess();
    std::filesystem::remove(copy, error);
    return result;
}

}  // namespace sehost
