// Many loads and unloads of one module library in this process, as a host
// that places and removes the module again and again does, and what the
// process holds before and after them.
//
// The cycles load a copy of the library, of a name of its own, so that each
// unload really unloads it; the library itself stays loaded meanwhile, from
// its own file, as in a host where one instance of the module lives on, so
// that the system libraries it brings in stay loaded too.
#pragma once

#include <functional>
#include <string>

#include "host/ModuleLibrary.h"
#include "host/ProcessResources.h"

namespace sehost {

struct LoadCycles {
    int cycles = 2000;
    // Cycles run before the first measure (fewer than `cycles`): the
    // process's own allocator and loader settle in them.
    int warm_up = 50;
    // Uses the loaded copy once; answers why the use failed, or nothing.
    std::function<std::string(ModuleLibrary& library)> use;
};

struct LoadCycleRun {
    // Why the run stopped early (a load, a use or an unload failed), with
    // the cycle's number; empty when every cycle ran.
    std::string failure;
    ProcessResources warmed_up;  // after the warm-up cycles
    ProcessResources end;        // after the last cycle
};

// Runs `run.cycles` cycles of: load `copy_path` (a copy of the library at
// `path`, made first), check that it is loaded, run.use, unload, and check
// that it is loaded no more.
LoadCycleRun RunLoadCycles(const std::string& path, const std::string& copy_path,
                           const LoadCycles& run);

}  // namespace sehost
