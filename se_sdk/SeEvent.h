// A queued event: the host's SeEventRecord, copied, plus the list link. The
// record is 20 bytes on 32-bit targets and 24 on x86-64 (`data` is
// address-sized there); with the link a queued event is 24 and 32 bytes.
#pragma once

#include <cstdint>

#include "se_sdk/se_protocol.h"

struct SeEvent {
    uint32_t time_stamp;
    int32_t event_type;
    int32_t value1;
    int32_t value2;
    intptr_t data;
    SeEvent* next;
};

static_assert(offsetof(SeEvent, time_stamp) == offsetof(SeEventRecord, time_stamp) &&
                  offsetof(SeEvent, data) == offsetof(SeEventRecord, data) &&
                  offsetof(SeEvent, next) == sizeof(SeEventRecord),
              "a queued event starts with the host's record");
#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(SeEvent) == 24, "a queued event is the 20-byte record and its link");
#endif
