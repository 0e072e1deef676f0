// The ticks of one timed wait on the page's monotonic clock, counted from the wait's start, and the
// moment its last one falls due: the page sets one timer for the wait, since no tick before the last
// changes anything the program looks at. Pure arithmetic.
#pragma once

#include <cstdint>

#include "console/tick_clock.hpp"

namespace brumeda::web {

class TickSchedule {
public:
    // A wait of `ticks` ticks begins at `nowMicros`.
    void start(std::uint64_t nowMicros, std::uint32_t ticks) {
        startMicros_ = nowMicros;
        needed_ = ticks;
        delivered_ = 0;
    }
    // The ticks that fell due since the last call, never more than the wait still needs (none if the
    // clock went back).
    std::uint64_t take(std::uint64_t nowMicros) {
        if (nowMicros < startMicros_) return 0;
        std::uint64_t due = console::tick_clock::ticksAt(nowMicros - startMicros_);
        if (due > needed_) due = needed_;
        if (due <= delivered_) return 0;
        const std::uint64_t fresh = due - delivered_;
        delivered_ = due;
        return fresh;
    }
    // Whether every tick the wait needs has been taken.
    bool finished() const { return delivered_ >= needed_; }
    // When the wait's last tick falls due.
    std::uint64_t lastDueMicros() const { return startMicros_ + console::tick_clock::microsAtTick(needed_); }

private:
    std::uint64_t startMicros_ = 0;
    std::uint64_t needed_ = 0;
    std::uint64_t delivered_ = 0;
};

}  // namespace brumeda::web
