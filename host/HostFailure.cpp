/*
 * Maps each load error to a constant text; a value outside the enum falls past the switch to the
 * last return.
 */
#include "host/HostFailure.h"

namespace sehost {

const char* ErrorName(HostError error) {
    switch (error) {
        case HostError::MissingFile: return "missing file";
        case HostError::NotLoadable: return "not loadable";
        case HostError::NoEntry: return "no main";
        case HostError::NoInstance: return "no instance";
        case HostError::BadMagic: return "bad magic";
    }
    return "unknown error";
}

}  // namespace sehost
