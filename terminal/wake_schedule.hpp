// When the arrival side must wake with no byte or signal to wake it: the last tick a timed wait needs, the
// end of an Escape the decoder holds back, the end of a termination's grace period, the next try of a stop
// held back. Pure: deadlines in, the next one out. Times are microseconds on the platform's clock.
#pragma once

#include <cstdint>
#include <optional>

namespace brumeda::terminal {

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
