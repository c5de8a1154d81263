// Windows form of the process measures.
#include <windows.h>
#include <tlhelp32.h>

#include "host/ProcessResources.h"

namespace sehost {

namespace {

// The handles of this process. GetProcessHandleCount answers 0 under wine;
// there each handle value is asked about in turn instead (handle values are
// multiples of 4, handed out from the lowest free one), up to a long run of
// values that name nothing. The system-wide handle table is not read: wine 8's
// server can crash enumerating it while other processes come and go.
int64_t OwnHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
    constexpr uintptr_t kStep = 4;
    constexpr uintptr_t kRunOfNothing = 1 << 16;
    int64_t handles = 0;
    uintptr_t last = 0;
    for (uintptr_t value = kStep; value - last <= kRunOfNothing; value += kStep) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++handles;
            last = value;
        }
    }
    return handles;
}

// Private committed memory, region by region (PrivateUsage answers 0 under
// wine): the heap and every other allocation the process made.
int64_t PrivateCommittedBytes() {
    int64_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            total += static_cast<int64_t>(region.RegionSize);
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

int64_t OwnThreads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    const DWORD self = GetCurrentProcessId();
    int64_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

int64_t FirstFreeTlsSlot() {
    const DWORD slot = TlsAlloc();
    constexpr int64_t kTlsSlots = 1088;  // 64 slots and 1024 more on demand
    if (slot == TLS_OUT_OF_INDEXES) return kTlsSlots;
    TlsFree(slot);
    return slot;
}

}  // namespace

ProcessResources MeasureProcess() {
    ProcessResources resources;
    resources.handles = OwnHandles();
    resources.memory = PrivateCommittedBytes();
    resources.threads = OwnThreads();
    resources.first_free_tls_slot = FirstFreeTlsSlot();
    return resources;
}

}  // namespace sehost
