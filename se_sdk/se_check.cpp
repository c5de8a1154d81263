// The one reporting function behind every failed check of the kit.
#include "se_sdk/se_check.h"

#include <cstdio>

#include "se_sdk/platform.h"

void SeCheckFailed(const char* condition, const char* file, int line) {
    // A fixed buffer: a check can fail inside block processing, which must
    // not allocate. Condition texts and project-relative paths are short;
    // an oversized message is cut rather than lost.
    char message[1024];
    std::snprintf(message, sizeof message, "Assertion failed: %s, file %s, line %d", condition,
                  file, line);
    se::platform::FatalReport(message);
}
