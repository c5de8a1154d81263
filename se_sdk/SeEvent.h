// A queued event: the host's 20-byte record, copied, plus the list link.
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
