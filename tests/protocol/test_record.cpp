// The record that `main` answers, and the instances behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "ModuleUnderTest.h"

namespace protocol_test {
namespace {

struct RecordField {
    const char* name;
    size_t offset;
    size_t size;
};

// The host's 108-byte record, and the widened layout that 64-bit builds use.
constexpr bool kWideAddresses = sizeof(void*) == 8;
constexpr size_t kRecordSize = kWideAddresses ? 128 : 108;
constexpr RecordField kMagic{"magic", 0, 4};
constexpr RecordField kRequestEntry{"request entry", kWideAddresses ? 8u : 4u, sizeof(void*)};
constexpr RecordField kInstance{"instance", kWideAddresses ? 40u : 32u, sizeof(void*)};
constexpr RecordField kOne{"one", kWideAddresses ? 52u : 40u, 4};
constexpr RecordField kBlockEntry{"block entry", kWideAddresses ? 56u : 44u, sizeof(void*)};
constexpr RecordField kFields[] = {kMagic, kRequestEntry, kInstance, kOne, kBlockEntry};

uintptr_t WordAt(const unsigned char* bytes, const RecordField& field) {
    uintptr_t word = 0;
    std::memcpy(&word, bytes + field.offset, field.size);
    return word;
}

// The record holds the magic number, both entries, its instance and the
// value 1 at their offsets, and zero in every other byte.
TEST(Record, FreshRecordHoldsItsFieldsAndZeroElsewhere) {
    ASSERT_EQ(sizeof(ModuleRecord), kRecordSize);
    auto instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(instance->Record());

    const unsigned char magic[] = {0x89, 0x10, 0x89, 0x08};
    EXPECT_EQ(std::memcmp(bytes, magic, sizeof magic), 0);
    EXPECT_EQ(WordAt(bytes, kOne), 1u);
    EXPECT_NE(WordAt(bytes, kRequestEntry), 0u);
    EXPECT_NE(WordAt(bytes, kBlockEntry), 0u);
    EXPECT_NE(WordAt(bytes, kRequestEntry), WordAt(bytes, kBlockEntry));

    // The record is embedded in its instance, a few words after its start.
    const uintptr_t instance_address = WordAt(bytes, kInstance);
    const auto record_address = reinterpret_cast<uintptr_t>(bytes);
    EXPECT_LE(instance_address, record_address);
    EXPECT_LT(record_address - instance_address, 64u);

    for (size_t offset = 0; offset < kRecordSize; ++offset) {
        bool in_field = false;
        for (const RecordField& field : kFields) {
            in_field |= offset >= field.offset && offset < field.offset + field.size;
        }
        if (!in_field) {
            EXPECT_EQ(bytes[offset], 0) << "byte " << offset;
        }
    }
}

// Every call of `main` makes a new instance with a record of its own.
TEST(Record, EachCallOfMainMakesAnotherInstance) {
    auto first = NewInstance();
    auto second = NewInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->Record(), second->Record());
    EXPECT_NE(first->Record()->instance, second->Record()->instance);
    EXPECT_EQ(first->Record()->request, second->Record()->request);
    EXPECT_EQ(first->Record()->block, second->Record()->block);
}

// `main` accepts a null HostCallback: the instance answers its requests and
// runs blocks, and nothing ever reaches the host.
TEST(Record, NullCallbackGivesAWorkingInstance) {
    const size_t stray_before = sehost::StrayRequests().size();
    auto instance = NewInstance(sehost::InstanceOptions{.with_callback = false});
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->Info().described);
    EXPECT_EQ(instance->Pins().size(), 6u);
    EXPECT_EQ(instance->SdkVersion(), 1000);
    EXPECT_EQ(instance->Open(), 0);
    EXPECT_EQ(instance->IsIdle(), 1);
    EXPECT_TRUE(instance->RunBlock(0, 64));
    EXPECT_EQ(instance->Close(), 1);
    EXPECT_TRUE(instance->Requests().empty());
    EXPECT_EQ(sehost::StrayRequests().size(), stray_before);
}

// RequestClose answers 1, opened or not; the record is gone afterwards.
TEST(Record, CloseAnswersOneAndEndsTheInstance) {
    for (const bool open_first : {false, true}) {
        SCOPED_TRACE(open_first ? "opened" : "never opened");
        auto instance = NewInstance();
        ASSERT_NE(instance, nullptr);
        if (open_first) {
            ASSERT_EQ(instance->Open(), 0);
        }
        EXPECT_EQ(instance->Close(), 1);
        EXPECT_TRUE(instance->IsClosed());
    }
}

// Many instances in one host: each request reaches the host with the record
// of the instance that sent it, and each instance gets its own answers.
TEST(Record, ManyInstancesEachCallBackWithTheirOwnRecord) {
    constexpr int kInstances = 8;
    std::vector<std::unique_ptr<sehost::HostedInstance>> instances;
    std::set<const ModuleRecord*> records;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(NewInstance());
        ASSERT_NE(instances.back(), nullptr);
        records.insert(instances.back()->Record());
        instances.back()->SetSampleClock(1000u * static_cast<uint32_t>(i));
    }
    EXPECT_EQ(records.size(), static_cast<size_t>(kInstances));
    const size_t stray_before = sehost::StrayRequests().size();

    for (auto& instance : instances) ASSERT_EQ(instance->Open(), 0);
    for (int i = 0; i < kInstances; ++i) {
        // A Queue Length change at the open clock: the Output status that it
        // reports carries that instance's clock.
        const uint32_t clock = 1000u * static_cast<uint32_t>(i);
        instances[i]->SetFloat(kQueueLength, 3.0f, clock);
        ASSERT_TRUE(instances[i]->RunBlock(0, 16));
    }
    for (int i = 0; i < kInstances; ++i) {
        SCOPED_TRACE("instance " + std::to_string(i));
        ASSERT_FALSE(instances[i]->Requests().empty());
        for (const sehost::HostRequest& request : instances[i]->Requests()) {
            EXPECT_EQ(request.record, instances[i]->Record());
        }
        const auto statuses = instances[i]->RequestsWithCode(HostSetPinStatus);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0].Time(), 1000u * static_cast<uint32_t>(i));
    }
    EXPECT_EQ(sehost::StrayRequests().size(), stray_before);
}

// A closed instance's memory may hold the next instance's record, on this
// thread or another. Letting go of the closed one afterwards leaves the new
// one's requests reaching the host as its own.
TEST(Record, ARecordAtAClosedInstancesAddressBelongsToTheNewInstance) {
    std::vector<std::unique_ptr<sehost::HostedInstance>> closed;
    std::unique_ptr<sehost::HostedInstance> reused;
    for (int attempt = 0; attempt < 64 && reused == nullptr; ++attempt) {
        closed.push_back(NewInstance());
        ASSERT_NE(closed.back(), nullptr);
        ASSERT_EQ(closed.back()->Close(), 1);
        auto next = NewInstance();
        ASSERT_NE(next, nullptr);
        if (next->Record() == closed.back()->Record()) reused = std::move(next);
    }
    // An allocator that holds freed memory back (a sanitizer's quarantine)
    // never gives the address again.
    if (reused == nullptr) GTEST_SKIP() << "no record was placed at a closed instance's address";
    const size_t stray_before = sehost::StrayRequests().size();

    closed.clear();
    reused->SetSampleClock(500);
    ASSERT_EQ(reused->Open(), 0);
    reused->SetFloat(kQueueLength, 3.0f, 500);
    ASSERT_TRUE(reused->RunBlock(0, 16));
    const auto statuses = reused->RequestsWithCode(HostSetPinStatus);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].Time(), 500u);
    EXPECT_EQ(sehost::StrayRequests().size(), stray_before);
}

}  // namespace
}  // namespace protocol_test
