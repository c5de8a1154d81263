// The queue module opened in the fake host as a host runs it: the host
// counts its pins, its audio pins' variables point at the host's sample
// blocks, and events and blocks go through the instance's entries. The
// host's record of calls starts after the open.
#pragma once

#include <cstdint>

#include "fake_host.h"
#include "module/Module.h"

namespace unit {

struct HostedQueue {
    explicit HostedQueue(int32_t pins = kModulePinCount, uint32_t clock = 0)
        : m(&FakeHost::Callback) {
        host.pin_count = pins;
        host.clock = clock;
        host.Bind(m);
        m.Open();
        m.m_input = host.Buffer(PinInput).data();
        m.m_next = host.Buffer(PinNext).data();
        m.m_output = host.Buffer(PinOutput).data();
        host.calls.clear();
    }
    HostedQueue(const HostedQueue&) = delete;
    HostedQueue& operator=(const HostedQueue&) = delete;

    void Add(const SeEventRecord& record) {
        m.Dispatch(RequestAddEvent, 0, 0, const_cast<SeEventRecord*>(&record), 0.0f);
    }
    // A block of `frames` frames from the start of the host's sample blocks.
    void Block(int32_t frames) { m.Record()->block(m.Record(), 0, frames); }

    FakeHost host;
    Module m;
};

}  // namespace unit
