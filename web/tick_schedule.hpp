// The ticks of one timed wait on the page's monotonic clock, counted from the wait's start, and the
// moment the next one falls due, so the page sets exactly one timer for it. Pure arithmetic.
#pragma once

#include <cstdint>

#include "console/tick_clock.hpp"

namespace brumeda::web {

class TickSchedule {
public:
    void start(std::uint64_t nowMicros) {
        startMicros_ = nowMicros;
        delivered_ = 0;
    }
    // The ticks that fell due since the last call (none if the clock went back).
    std::uint64_t take(std::uint64_t nowMicros) {
        if (nowMicros < startMicros_) return 0;
        const std::uint64_t due = console::tick_clock::ticksAt(nowMicros - startMicros_);
        if (due <= delivered_) return 0;
        const std::uint64_t fresh = due - delivered_;
        delivered_ = due;
        return fresh;
    }
    // When the next tick falls due.
    std::uint64_t nextDueMicros() const {
        return startMicros_ + console::tick_clock::microsAtTick(delivered_ + 1);
    }

private:
    std::uint64_t startMicros_ = 0;
    std::uint64_t delivered_ = 0;
};

}  // namespace brumeda::web
