/*
 * Picks the earliest of the set deadlines and turns it into a poll() timeout, keeping no state
 * between the two steps.
 */
#include "terminal/wake_schedule.hpp"

#include <algorithm>

#include "host/tick_delivery.hpp"

namespace brumeda::terminal {

std::optional<std::uint64_t> nextWake(const WakeDeadlines& deadlines) {
    std::optional<std::uint64_t> wake;
    // An unset deadline is skipped rather than read as 0, so 500 and 300 with two unset give 300.
    for (const std::optional<std::uint64_t>& deadline :
         {deadlines.lastTick, deadlines.escape, deadlines.termination, deadlines.jobControlRetry})
        if (deadline) wake = wake ? std::min(*wake, *deadline) : *deadline;
    return wake;
}

int pollTimeoutMs(std::uint64_t nowMicros, std::optional<std::uint64_t> wake) {
    return host::millisUntilDeadline(nowMicros, wake).value_or(-1);
}

}  // namespace brumeda::terminal
