// The ticks of a timed wait and the one timer the page sets for the next.
#include "web/tick_schedule.hpp"

#include <gtest/gtest.h>

namespace brumeda::web {
namespace {

TEST(TickSchedule, NinetyOneTicksTake4998Milliseconds) {
    TickSchedule schedule;
    const std::uint64_t start = 1'000'000'000;
    schedule.start(start);
    std::uint64_t delivered = 0, now = start;
    // Each timer fires at the deadline it was given: never early, one tick per timer.
    while (delivered < 91) {
        const std::uint64_t due = schedule.nextDueMicros();
        ASSERT_GT(due, now);
        EXPECT_EQ(schedule.take(due - 1), 0u);
        now = due;
        delivered += schedule.take(now);
    }
    EXPECT_EQ(delivered, 91u);
    EXPECT_GE(now - start, 4'998'000u);
    EXPECT_LT(now - start, 4'999'000u);
}

TEST(TickSchedule, ALateTimerDeliversEveryTickMissedAndTheClockGoingBackNone) {
    TickSchedule schedule;
    schedule.start(500);
    EXPECT_EQ(schedule.take(500 + 1'000'000), 18u);  // a second late: 18 ticks at once
    EXPECT_EQ(schedule.take(400), 0u);
    EXPECT_EQ(schedule.take(500 + 1'000'000), 0u);
    schedule.start(10'000'000);  // a new wait counts from its own start
    EXPECT_EQ(schedule.take(10'000'000), 0u);
    EXPECT_EQ(schedule.nextDueMicros(), 10'000'000u + 54'926u);
}

}  // namespace
}  // namespace brumeda::web
