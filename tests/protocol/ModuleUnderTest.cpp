/*
 * Loads the module library once and hands out instances of it, turning a failed load or creation
 * into a test failure plus a null result. For timing tests it also sends numbered text changes and
 * recovers, from the requests an instance recorded, which were handled and when.
 */
#include "ModuleUnderTest.h"

#include <cstdlib>
#include <ostream>

namespace protocol_test {

// The build tree's library, or the one SE_MODULE_UNDER_TEST names: another
// build of the same sources, such as the release's.
std::string ModuleFile() {
    // A variable that is set but empty counts as unset.
    const char* other = std::getenv("SE_MODULE_UNDER_TEST");
    if (other != nullptr && *other != '\0') return other;
    return SE_MODULE_FILE;
}

sehost::ModuleLibrary* ModuleUnderTest() {
    // Static like the library, so that after a failed load, which is not retried, each later call
    // can still report the reason.
    static sehost::HostFailure failure;
    static const std::unique_ptr<sehost::ModuleLibrary> library =
        sehost::ModuleLibrary::Load(ModuleFile(), &failure);
    if (library == nullptr) ADD_FAILURE() << "cannot load the module: " << failure.message;
    return library.get();
}

std::unique_ptr<sehost::HostedInstance> NewInstance(const sehost::InstanceOptions& options) {
    sehost::ModuleLibrary* library = ModuleUnderTest();
    if (library == nullptr) return nullptr;
    sehost::HostFailure failure;
    auto instance = library->CreateInstance(&failure, options);
    if (instance == nullptr) ADD_FAILURE() << "no instance: " << failure.message;
    return instance;
}

void PrintTo(const HandledMarker& marker, std::ostream* out) {
    *out << "marker " << marker.id << " at " << marker.time;
}

void SendMarker(sehost::HostedInstance& instance, int32_t id, uint32_t time) {
    instance.SetText(kFileName, kUnusableFileName, time, id);
}

std::vector<HandledMarker> HandledMarkers(const sehost::HostedInstance& instance) {
    std::vector<HandledMarker> markers;
    bool awaiting_status = false;
    int32_t id = 0;
    for (const sehost::HostRequest& request : instance.Requests()) {
        if (request.code == HostTextPinUpdate && request.index == kFileName) {
            id = request.value;
            // A second update before a status replaces the id, and a status with no update pending
            // is skipped. Update 7, status at 20, status at 30 gives the single marker 7 at 20.
            awaiting_status = true;
        } else if (request.code == HostSetPinStatus && awaiting_status) {
            markers.push_back(HandledMarker{id, request.Time()});
            awaiting_status = false;
        }
    }
    return markers;
}

}  // namespace protocol_test
