// The ticks of one timed wait, counted from its start on a back end's monotonic clock, in microseconds.
// Only the tick that ends the wait needs a wake-up (a timer, a poll's timeout): the ones before it are
// delivered with it, or with whatever wakes the arrival side earlier. Pure arithmetic.
#pragma once

#include <cstdint>
#include <optional>

namespace brumeda::host {

class TickSchedule {
public:
    void begin(std::uint64_t nowMicros, std::uint32_t ticks);
    void end() { left_ = 0; }
    // Whether the wait still needs ticks.
    bool active() const { return left_ > 0; }
    // The clock stops (the reader cannot see the screen): no tick falls due until it goes on, and the
    // wait lasts longer by the time it stood still. A wait begun meanwhile starts when the clock goes on.
    void hold(std::uint64_t nowMicros);
    void goOn(std::uint64_t nowMicros);
    // When the last tick needed falls due; none when no wait is running or the clock is held.
    std::optional<std::uint64_t> deadline() const;
    // The ticks that fell due by `nowMicros` and were not taken yet, never more than are still needed
    // (none if the clock went back); taken now.
    std::uint32_t take(std::uint64_t nowMicros);

private:
    std::uint64_t startMicros_ = 0;
    std::uint64_t taken_ = 0;
    std::uint32_t left_ = 0;
    std::optional<std::uint64_t> heldSince_;
};

}  // namespace brumeda::host
