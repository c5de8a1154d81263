/*
 * Turns a library path into a loaded module, then makes instances from its entry. Ownership of the
 * system handle passes to a shared LoadedLibrary, which the ModuleLibrary and its instances hold
 * together, so either may be destroyed first. Failures come back as a null result plus a filled-in
 * HostFailure.
 */
#include "host/ModuleLibrary.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/CallConditions.h"
#include "host/CallbackRouter.h"
#include "host/SharedLibrary.h"

namespace sehost {

namespace {

// `failure` may be null when the caller doesn't want the reason; on success it is left untouched,
// so test the returned pointer instead.
void Fail(HostFailure* failure, HostError error, std::string message) {
    if (failure != nullptr) *failure = HostFailure{error, std::move(message)};
}

}  // namespace

LoadedLibrary::~LoadedLibrary() {
    os::CloseLibrary(m_handle);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path,
                                                   HostFailure* failure) {
    std::error_code error;
    // The error_code overload doesn't throw; a path that cannot be queried also counts as missing.
    if (!std::filesystem::exists(path, error)) {
        Fail(failure, HostError::MissingFile, "no such file: " + path);
        return nullptr;
    }
    if (std::filesystem::is_directory(path, error)) {
        Fail(failure, HostError::NotLoadable, "cannot load " + path + ": it is a directory");
        return nullptr;
    }
    std::string reason;
    void* handle = os::OpenLibrary(path, &reason);
    if (handle == nullptr) {
        Fail(failure, HostError::NotLoadable, "cannot load " + path + ": " + reason);
        return nullptr;
    }
    // From here the shared owner closes the handle, so the NoEntry return below unloads the
    // library too.
    auto library = std::make_shared<LoadedLibrary>(handle);
    void* entry = os::FindSymbol(handle, "main");
    if (entry == nullptr) {
        Fail(failure, HostError::NoEntry, path + " exports no function \"main\"");
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(
        new ModuleLibrary(path, std::move(library), reinterpret_cast<ModuleMainFunction>(entry)));
}

std::unique_ptr<HostedInstance> ModuleLibrary::CreateInstance(HostFailure* failure,
                                                              const InstanceOptions& options) {
    std::unique_ptr<HostedInstance> instance(new HostedInstance(m_library, options));
    // The instance has no record until Attach, so the router is told which instance is being
    // created while `main` runs.
    CallbackRouter::BeginCreation(instance.get());
    ModuleRecord* record =
        CallMain(m_entry, options.with_callback ? &CallbackRouter::Entry : nullptr);
    CallbackRouter::EndCreation();

    if (record == nullptr) {
        Fail(failure, HostError::NoInstance, "main of " + m_path + " answered no instance");
        // Set before the instance is destroyed on return, since its destructor would otherwise
        // send RequestClose with no record to receive it.
        instance->m_closed = true;
        return nullptr;
    }
    int32_t magic = 0;
    std::memcpy(&magic, record, sizeof magic);
    if (magic != kModuleMagic) {
        char text[64];
        std::snprintf(text, sizeof text, "0x%08x instead of 0x%08x", static_cast<unsigned>(magic),
                      static_cast<unsigned>(kModuleMagic));
        Fail(failure, HostError::BadMagic,
             "main of " + m_path + " answered a record with magic " + text);
        // Whatever it is, it is not a module record: never call into it.
        instance->m_closed = true;
        return nullptr;
    }
    // Order matters: requests need the attached record, and the sample blocks are laid out by the
    // pins that ReadDescriptions finds.
    instance->Attach(record);
    if (options.host_features != 0) instance->Request(RequestHostFeatures, 0, options.host_features);
    instance->ReadDescriptions();
    instance->ProvideSampleBlocks();
    return instance;
}

}  // namespace sehost
