// The kit's and the module's only contact with the operating system. Each
// function has a Windows form (platform_win32.cpp) and a POSIX form
// (platform_posix.cpp); nothing else includes an operating-system header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace se::platform {

// Shows `message` and then "Abnormal program termination" to the user
// (Windows: two stop-icon message boxes titled with the host program's file
// name; POSIX: two lines on standard error), then ends the process at once
// with exit code 3.
[[noreturn]] void FatalReport(const char* message);

}  // namespace se::platform
