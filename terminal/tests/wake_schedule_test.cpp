// When the arrival side must wake: the earliest deadline, and poll()'s timeout for it.
#include "terminal/wake_schedule.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace brumeda::terminal {

namespace {

TEST(TerminalWakeSchedule, TheEarliestDeadlineWinsAndNoneMeansSleepUntilWoken) {
    using D = WakeDeadlines;
    struct Case {
        const char* name;
        D deadlines;
        std::optional<std::uint64_t> wake;
        // -1 makes poll() wait without a limit.
        int timeoutMs;  // from 1000 us
    };
    // Deadlines are in microseconds. The tick at 4999212 is 4998212 us away from 1000, which
    // rounds up to 4999 ms; the deadline at 500 has already passed and gives 0.
    const Case cases[] = {
        {"nothing to wait for", D{}, std::nullopt, -1},
        {"a tick", D{.lastTick = 4999212}, 4999212, 4999},
        {"an Escape held back", D{.escape = 51000}, 51000, 50},
        {"a termination's grace", D{.termination = 1001000}, 1001000, 1000},
        {"a stop held back", D{.jobControlRetry = 21000}, 21000, 20},
        {"the Escape before the tick", D{.lastTick = 4999212, .escape = 51000, .termination = 1001000}, 51000,
         50},
        {"the tick before the grace", D{.lastTick = 55926, .termination = 1001000}, 55926, 55},
        {"a deadline already past", D{.lastTick = 500, .escape = 51000}, 500, 0},
        {"a part of a millisecond rounds up", D{.escape = 1001}, 1001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextWake(c.deadlines), c.wake);
        // Rounding down would turn the 1 us left before 1001 into a timeout of 0, and poll() would
        // return before the deadline.
        EXPECT_EQ(pollTimeoutMs(1000, nextWake(c.deadlines)), c.timeoutMs);
    }
}

}  // namespace
}  // namespace brumeda::terminal
