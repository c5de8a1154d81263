// The POSIX form of the kit's operating-system layer.
#include "se_sdk/platform.h"

#include <cstdio>
#include <cstdlib>

namespace se::platform {

// ---- Fatal report --------------------------------------------------------

void FatalReport(const char* message) {
    std::fputs(message, stderr);
    std::fputs("\nAbnormal program termination\n", stderr);
    std::fflush(stderr);
    // At once: no static destructors or exit handlers of the host run.
    std::_Exit(3);
}

}  // namespace se::platform
