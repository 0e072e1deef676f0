// When the arrival side must wake with no byte or signal to wake it: the last tick a timed wait needs, the
// end of an Escape the decoder holds back, the end of a termination's grace period, the next try of a stop
// held back. Pure: deadlines in, the next one out. Times are microseconds on the platform's clock.
#pragma once

#include <cstdint>
#include <optional>

namespace brumeda::terminal {

// The ticks one timed wait needs, counted from its start. Only the tick that ends the wait needs a wake-up;
// the ones before it are delivered with it, or with whatever wakes the arrival side earlier.
class TickSchedule {
public:
    void begin(std::uint64_t nowMicros, std::uint32_t ticks);
    void end() { left_ = 0; }
    bool active() const { return left_ > 0; }
    // The clock stops (the reader cannot see the screen): no tick falls due until it goes on, and the
    // wait lasts longer by the time it stood still. A wait begun meanwhile starts when the clock goes on.
    void hold(std::uint64_t nowMicros);
    void goOn(std::uint64_t nowMicros);
    // When the last tick needed falls due.
    std::optional<std::uint64_t> deadline() const;
    // The ticks that fell due by `nowMicros` and were not taken yet, never more than are still needed;
    // taken now.
    std::uint32_t take(std::uint64_t nowMicros);

private:
    std::uint64_t startMicros_ = 0;
    std::uint64_t taken_ = 0;
    std::uint32_t left_ = 0;
    std::optional<std::uint64_t> heldSince_;
};

struct WakeDeadlines {
    std::optional<std::uint64_t> lastTick = std::nullopt;
    std::optional<std::uint64_t> escape = std::nullopt;
    std::optional<std::uint64_t> termination = std::nullopt;
    std::optional<std::uint64_t> jobControlRetry = std::nullopt;
};

// The earliest of the deadlines; none when nothing but a byte or a signal can give the arrival side work.
std::optional<std::uint64_t> nextWake(const WakeDeadlines& deadlines);

// The poll() timeout that sleeps from `nowMicros` until `wake`: -1 for no wake, otherwise milliseconds
// rounded up so the wake-up is never early.
int pollTimeoutMs(std::uint64_t nowMicros, std::optional<std::uint64_t> wake);

}  // namespace brumeda::terminal
