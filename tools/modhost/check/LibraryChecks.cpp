// The library as a host first meets it: its export, the record that `main`
// answers, and the independence of the instances it makes.
#include <memory>

#include "CheckCase.h"
#include "CheckContext.h"

namespace modhost::check {

namespace {

// TryLibrary answers null and fills in the reason when it has no library to give, and that reason
// becomes the text of the failure. The dereference at the end relies on Fail not returning.
sehost::ModuleLibrary& LoadedLibrary(CheckContext& context) {
    std::string failure;
    sehost::ModuleLibrary* library = context.TryLibrary(failure);
    if (library == nullptr) Fail(failure);
    return *library;
}

// Turns a null instance into a failure with the host's own message, so callers use the result
// without testing it. The caller owns the instance, which lives until the end of the check's
// scope.
std::unique_ptr<sehost::HostedInstance> CreatedInstance(sehost::ModuleLibrary& library,
                                                        const sehost::InstanceOptions& options = {}) {
    sehost::HostFailure failure;
    auto instance = library.CreateInstance(&failure, options);
    if (instance == nullptr) Fail(failure.message);
    return instance;
}

void CheckEntry(CheckContext& context) {
    // A record with a bad magic number is refused by the host before use.
    auto instance = CreatedInstance(LoadedLibrary(context));
    const ModuleRecord* record = instance->Record();
    // Both entries are tested before the version request and the close, so a missing one is
    // reported by its name.
    if (record->request == nullptr) Fail("the record has no request entry");
    if (record->block == nullptr) Fail("the record has no block entry");
    const int32_t version = instance->SdkVersion();
    if (version != kSdkVersion)
        Fail("RequestSdkVersion answered " + std::to_string(version) + " instead of " +
             std::to_string(kSdkVersion));
    CloseExpectingOne(*instance);
}

void CheckDistinctInstances(CheckContext& context) {
    sehost::ModuleLibrary& library = LoadedLibrary(context);
    // Both instances are held until the check ends. Equal addresses can therefore only mean that
    // something is shared, not that memory was reused after the first instance went away.
    auto first = CreatedInstance(library);
    auto second = CreatedInstance(library);
    if (first->Record() == second->Record()) Fail("two calls of main answered the same record");
    // Two different records could still carry the same instance pointer, so this is tested apart
    // from the records.
    if (first->Record()->instance == second->Record()->instance)
        Fail("two records name the same instance");
}

void CheckNullCallback(CheckContext& context) {
    sehost::InstanceOptions options;
    options.with_callback = false;
    auto instance = CreatedInstance(LoadedLibrary(context), options);
    if (instance->Open() != 0) Fail("RequestOpen without a host callback did not answer 0");
    // All three lengths run one after another on the same instance, from a single frame up to
    // 4096.
    for (const int32_t frames : {1, 64, 4096}) instance->RunBlock(0, frames);
    if (instance->IsIdle() != 1) Fail("an instance without a host callback is not idle");
    CloseExpectingOne(*instance);
}

}  // namespace

void AddLibraryChecks(std::vector<CheckCase>& checks) {
    checks.push_back({"library-entry",
                      "`main` is exported and answers a record with the magic number and both "
                      "entries; the version request and the close answer as the protocol says",
                      &CheckEntry});
    checks.push_back({"library-instances",
                      "two calls of `main` answer distinct records naming distinct instances",
                      &CheckDistinctInstances});
    checks.push_back({"library-null-callback",
                      "`main` with a null host callback gives an instance that opens, runs "
                      "blocks and closes",
                      &CheckNullCallback});
}

}  // namespace modhost::check
