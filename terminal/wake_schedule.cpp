/*
 * Deadlines that are set compete for the earliest, which then becomes a poll() timeout.
 */
#include "terminal/wake_schedule.hpp"

#include <algorithm>

#include "console/tick_clock.hpp"

namespace brumeda::terminal {

std::optional<std::uint64_t> nextWake(const WakeDeadlines& deadlines) {
    std::optional<std::uint64_t> wake;
    // Unset deadlines are skipped: with only escape 500 and termination 200 set, the answer is
    // 200.
    for (const std::optional<std::uint64_t>& deadline :
         {deadlines.lastTick, deadlines.escape, deadlines.termination, deadlines.jobControlRetry})
        if (deadline) wake = wake ? std::min(*wake, *deadline) : *deadline;
    return wake;
}

int pollTimeoutMs(std::uint64_t nowMicros, std::optional<std::uint64_t> wake) {
    return wake ? console::tick_clock::millisUntil(nowMicros, *wake) : -1;
}

}  // namespace brumeda::terminal
