// A loaded module library and its exported entry `main`.
//
// Load() finds the file, loads it and looks up "main"; CreateInstance() calls
// `main` once and wraps the record it answers in a HostedInstance. Instances
// keep the library loaded for as long as they live.
#pragma once

#include <memory>
#include <string>

#include "host/HostFailure.h"
#include "host/HostedInstance.h"
#include "se_sdk/se_protocol.h"

namespace sehost {

// The operating system's handle of a loaded library; unloads it when the
// last owner lets go.
class LoadedLibrary {
public:
    explicit LoadedLibrary(void* handle) : m_handle(handle) {}
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary();
    void* Handle() const { return m_handle; }

private:
    void* m_handle;
};

class ModuleLibrary {
public:
    // Null on failure, with `failure` telling why (MissingFile, NotLoadable,
    // NoEntry).
    static std::unique_ptr<ModuleLibrary> Load(const std::string& path, HostFailure* failure);

    // Calls `main` and reads the new instance's descriptions. Null on failure,
    // with `failure` telling why (NoInstance, BadMagic); a record with a bad
    // magic number is never called.
    std::unique_ptr<HostedInstance> CreateInstance(HostFailure* failure,
                                                   const InstanceOptions& options = {});

    const std::string& Path() const { return m_path; }
    ModuleMainFunction Entry() const { return m_entry; }

private:
    ModuleLibrary(std::string path, std::shared_ptr<LoadedLibrary> library, ModuleMainFunction entry)
        : m_path(std::move(path)), m_library(std::move(library)), m_entry(entry) {}

    std::string m_path;
    std::shared_ptr<LoadedLibrary> m_library;
    ModuleMainFunction m_entry;
};

}  // namespace sehost
