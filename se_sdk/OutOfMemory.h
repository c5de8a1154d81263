// Running out of memory where the kit and its modules allocate outside
// block processing, the same sources for builds with and without C++
// exceptions (the WebAssembly build has none: its libc++ is built without).
//
//   SE_TRY_ALLOCATION { ... } SE_ON_OUT_OF_MEMORY { ... }
//
// is `try { ... } catch (const std::bad_alloc&) { ... }` where exceptions
// are on. Without them an allocation that fails ends the program in the
// library itself, so the first block is all there is: the second is kept
// for the compiler to check, and never runs.
//
// se::OutOfMemory() is `throw std::bad_alloc()` with exceptions; without
// them it is the kit's fatal report, as a failed allocation would be.
#pragma once

#include <new>

#include "se_sdk/platform.h"

#if defined(__cpp_exceptions)
#define SE_TRY_ALLOCATION try
#define SE_ON_OUT_OF_MEMORY catch (const std::bad_alloc&)
#else
#define SE_TRY_ALLOCATION if (true)
#define SE_ON_OUT_OF_MEMORY else
#endif

namespace se {

[[noreturn]] inline void OutOfMemory() {
#if defined(__cpp_exceptions)
    throw std::bad_alloc();
#else
    platform::FatalReport("out of memory");
#endif
}

}  // namespace se
