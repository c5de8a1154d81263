/*
 * Keeps pairs of record and adapter in a linked list that Find walks with atomic loads alone.
 * Register claims a slot whose adapter is null or pushes a new one at the head; Unregister empties
 * a slot but leaves it linked, so a walk under way can go on through it. The nodes are freed when
 * the library's static objects are destroyed.
 */
#include "se_sdk/lv2/Registry.h"

#include <atomic>
#include <new>

namespace se::lv2 {

namespace {

// Slots are reused and go with the library.
struct Slot {
    std::atomic<ModuleRecord*> record{nullptr};
    std::atomic<Adapter*> adapter{nullptr};
    Slot* next = nullptr;
};
std::atomic<Slot*> g_slots{nullptr};

struct SlotRelease {
    ~SlotRelease() {
        for (Slot* slot = g_slots.exchange(nullptr); slot != nullptr;) {
            Slot* next = slot->next;
            delete slot;
            slot = next;
        }
    }
} g_slot_release;

}  // namespace

bool Register(ModuleRecord* record, Adapter* adapter) {
    for (Slot* slot = g_slots.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        Adapter* none = nullptr;
        // The exchange lets one thread alone claim the slot. The record follows with release, so a
        // Find that matches it also sees the adapter.
        if (slot->adapter.compare_exchange_strong(none, adapter)) {
            slot->record.store(record, std::memory_order_release);
            return true;
        }
    }
    Slot* slot = new (std::nothrow) Slot;
    if (slot == nullptr) return false;
    slot->adapter.store(adapter);
    slot->record.store(record);
    slot->next = g_slots.load();
    // A failed exchange reloads slot->next with the current head, so the body stays empty.
    while (!g_slots.compare_exchange_weak(slot->next, slot)) {
    }
    return true;
}

void Unregister(Adapter* adapter) {
    for (Slot* slot = g_slots.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        if (slot->adapter.load() != adapter) continue;
        // Record first: once the adapter is null, another Register may claim the slot, and
        // clearing the record after that would wipe the new one.
        slot->record.store(nullptr, std::memory_order_release);
        slot->adapter.store(nullptr, std::memory_order_release);
        return;
    }
}

Adapter* Find(ModuleRecord* record) {
    for (Slot* slot = g_slots.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        if (slot->record.load(std::memory_order_acquire) == record)
            return slot->adapter.load(std::memory_order_acquire);
    }
    return nullptr;
}

}  // namespace se::lv2
