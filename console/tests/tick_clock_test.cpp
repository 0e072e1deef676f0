// The PC timer tick on a monotonic clock: when each tick begins, and a wait's milliseconds rounded up.
#include "console/tick_clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace brumeda::console {

namespace {

// Checks the two conversions as a pair: microsAtTick must give the first microsecond at which
// ticksAt reaches that tick.
TEST(TickClock, TicksBeginAtTheirExactMicrosecond) {
    struct Case {
        std::uint64_t ticks;
        std::uint64_t micros;  // ceil(ticks * 65536e6 / 1193182)
    };
    // Only the last row exceeds 596591 ticks, so only it reaches the whole-period branch;
    // multiplying its values directly would overflow 64 bits.
    const Case cases[] = {
        {0, 0},
        {1, 54926},
        {18, 988658},
        {91, 4998212},  // the five-second wait
        {65543, 3599975568},
        {1000000000, 54925401154225},  // about 1.7 years of running
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(tick_clock::microsAtTick(c.ticks), c.micros);
        EXPECT_EQ(tick_clock::ticksAt(c.micros), c.ticks);
        // One microsecond earlier must still be the previous tick: 54926 gives 1, 54925 gives 0.
        // Tick 0 is skipped because the unsigned subtraction would wrap.
        if (c.micros > 0) {
            EXPECT_EQ(tick_clock::ticksAt(c.micros - 1), c.ticks - 1);
        }
    }
}

TEST(TickClock, TicksCountedInWholeSeconds) {
    // These times fall inside a tick, so the count rounds down; the last spans two whole periods
    // plus a remainder.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {1000000, 18}, {5000000, 91}, {3600000000, 65543}, {86400000000, 1573042}};
    for (const auto& [micros, ticks] : cases) EXPECT_EQ(tick_clock::ticksAt(micros), ticks) << micros;
}

TEST(TickClock, WaitsRoundUpToTheMillisecond) {
    struct Case {
        std::uint64_t now, target;
        int millis;
    };
    // A past target gives 0 rather than a wrapped difference, 1001 microseconds round up to 2, and
    // the huge wait is capped at the largest int.
    const Case cases[] = {{0, 0, 0},
                          {5, 3, 0},
                          {0, 1, 1},
                          {0, 1000, 1},
                          {0, 1001, 2},
                          {1000, 4998212, 4998},
                          {0, std::uint64_t{1} << 60, 0x7FFFFFFF}};
    for (const Case& c : cases) EXPECT_EQ(tick_clock::millisUntil(c.now, c.target), c.millis) << c.target;
}

}  // namespace
}  // namespace brumeda::console
