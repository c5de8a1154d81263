// Why the host could not load a module library or create an instance.
#pragma once

#include <string>

namespace sehost {

enum class HostError {
    MissingFile,  // no file at the given path
    NotLoadable,  // the file exists, but the loader refuses it
    NoEntry,      // the library exports no function named "main"
    NoInstance,   // `main` answered null
    BadMagic,     // `main` answered a record whose first word is not kModuleMagic
};

struct HostFailure {
    HostError error;
    std::string message;  // for people, eg: "no function \"main\" in Module.so"
};

// A short name of the error, eg: "missing file".
const char* ErrorName(HostError error);

}  // namespace sehost
