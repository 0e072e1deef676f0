// The ticks of a timed wait and the one timer the page sets for its last tick.
#include "web/tick_schedule.hpp"

#include <gtest/gtest.h>

namespace brumeda::web {
namespace {

TEST(TickSchedule, NinetyOneTicksFallDueTogetherAfter4998Milliseconds) {
    TickSchedule schedule;
    const std::uint64_t start = 1'000'000'000;
    schedule.start(start, 91);
    const std::uint64_t last = schedule.lastDueMicros();
    EXPECT_GE(last - start, 4'998'000u);
    EXPECT_LT(last - start, 4'999'000u);
    // A timer that fires a microsecond early (a coarse clock) leaves the last tick for the next one.
    EXPECT_EQ(schedule.take(last - 1), 90u);
    EXPECT_FALSE(schedule.finished());
    EXPECT_EQ(schedule.take(last), 1u);
    EXPECT_TRUE(schedule.finished());
}

TEST(TickSchedule, ALateTimerDeliversOnlyTheTicksTheWaitNeedsAndTheClockGoingBackNone) {
    TickSchedule schedule;
    schedule.start(500, 5);
    EXPECT_EQ(schedule.take(400), 0u);
    EXPECT_EQ(schedule.take(500 + 1'000'000), 5u);  // a second late: 18 ticks have begun, 5 are needed
    EXPECT_TRUE(schedule.finished());
    EXPECT_EQ(schedule.take(500 + 2'000'000), 0u);
    schedule.start(10'000'000, 1);  // a new wait counts from its own start
    EXPECT_EQ(schedule.take(10'000'000), 0u);
    EXPECT_FALSE(schedule.finished());
    EXPECT_EQ(schedule.lastDueMicros(), 10'000'000u + 54'926u);
}

}  // namespace
}  // namespace brumeda::web
