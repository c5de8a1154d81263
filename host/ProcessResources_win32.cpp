// Windows form of the process measures. Handles are counted in the system's
// handle table: GetProcessHandleCount answers 0 under wine.
#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "host/ProcessResources.h"

// ntdll's query, with the information class as the number it is: the
// class asked for here is not among winternl.h's names.
extern "C" __declspec(dllimport) LONG NTAPI NtQuerySystemInformation(ULONG information_class,
                                                                    void* information,
                                                                    ULONG length, ULONG* returned);

namespace sehost {

namespace {

// SystemExtendedHandleInformation, as ntdll lays it out.
constexpr ULONG kExtendedHandleInformation = 64;
struct HandleEntry {
    void* object;
    ULONG_PTR process_id;
    ULONG_PTR handle;
    ULONG granted_access;
    USHORT creator_back_trace;
    USHORT object_type;
    ULONG attributes;
    ULONG reserved;
};
struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

int64_t OwnHandles() {
    constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004L);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ULONG needed = 0;
        const LONG status = NtQuerySystemInformation(
            kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == kLengthMismatch) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) return -1;
        break;
    }
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    int64_t count = 0;
    for (ULONG_PTR index = 0; index < table->count; ++index) {
        if (table->entries[index].process_id == self) ++count;
    }
    return count;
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
