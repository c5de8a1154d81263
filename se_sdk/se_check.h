// Checks of the host's contract. A failed check is reported once, as
// "Assertion failed: <condition>, file <path>, line <n>", and ends the
// process with exit code 3 (see se_sdk/platform.h).
#pragma once

[[noreturn]] void SeCheckFailed(const char* condition, const char* file, int line);

#define SE_CHECK(condition, text) \
    ((condition) ? static_cast<void>(0) : SeCheckFailed(text, __FILE__, __LINE__))
