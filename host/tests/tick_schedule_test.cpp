// The ticks of a timed wait on a back end's clock: what falls due, when the one wake-up for the last tick
// is, and a clock held while the reader cannot see the screen; the hand-over of a wait's ticks.
#include <gtest/gtest.h>

#include "console/tick_clock.hpp"
#include "host/tick_request.hpp"

namespace brumeda::host {
namespace {

TEST(TickSchedule, DeliversTheTicksAWaitNeedsAndWakesOnlyForTheLast) {
    // A five-second wait begun at 1 s: 91 ticks, the last due 4998212 us later.
    constexpr std::uint64_t kStart = 1000000;
    struct Step {
        std::uint64_t now;
        std::uint32_t due;
        bool activeAfter;
    };
    const Step steps[] = {
        {kStart - 1, 0, true},          // the clock before the wait began
        {kStart + 54925, 0, true},      // just before the first tick
        {kStart + 54926, 1, true},      // the first
        {kStart + 54926, 0, true},      // taken already
        {kStart + 988658, 17, true},    // ticks 2 to 18 at once
        {kStart + 4998211, 72, true},   // all but the last
        {kStart + 4998212, 1, false},   // the last ends it
        {kStart + 60000000, 0, false},  // never more than the wait needs
    };
    TickSchedule ticks;
    ticks.begin(kStart, 91);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        if (ticks.active()) {
            EXPECT_EQ(ticks.deadline(), kStart + 4998212);
        }
        EXPECT_EQ(ticks.take(step.now), step.due);
        EXPECT_EQ(ticks.active(), step.activeAfter);
    }
    EXPECT_EQ(ticks.deadline(), std::nullopt);
}

TEST(TickSchedule, AWaitEndedOrBegunAgainForgetsWhatCameBefore) {
    TickSchedule ticks;
    EXPECT_FALSE(ticks.active());
    EXPECT_EQ(ticks.take(10000000), 0u);
    ticks.begin(0, 91);
    EXPECT_EQ(ticks.take(1000000), 18u);
    ticks.end();  // a key ended the wait
    EXPECT_FALSE(ticks.active());
    EXPECT_EQ(ticks.deadline(), std::nullopt);
    EXPECT_EQ(ticks.take(6000000), 0u);
    ticks.begin(6000000, 18);  // the next wait counts from its own start
    EXPECT_EQ(ticks.deadline(), 6000000 + 988658u);
    EXPECT_EQ(ticks.take(6500000), 9u);
    ticks.begin(7000000, 0);
    EXPECT_FALSE(ticks.active());
}

TEST(TickSchedule, AHeldClockStandsStillAndTheWaitLastsThatMuchLonger) {
    TickSchedule ticks;
    ticks.begin(0, 91);
    EXPECT_EQ(ticks.take(1000000), 18u);
    ticks.hold(1000000);
    ticks.hold(2000000);  // held already: the first hold counts
    EXPECT_EQ(ticks.deadline(), std::nullopt) << "no wake-up while held";
    EXPECT_EQ(ticks.take(9000000), 0u);
    ticks.goOn(11000000);  // held for 10 s
    EXPECT_EQ(ticks.deadline(), 10000000 + 4998212u);
    EXPECT_EQ(ticks.take(10000000 + 4998211), 72u);
    EXPECT_EQ(ticks.take(10000000 + 4998212), 1u);
    EXPECT_FALSE(ticks.active());

    // A wait begun while the clock is held starts when it goes on.
    ticks.hold(20000000);
    ticks.begin(21000000, 18);
    EXPECT_EQ(ticks.take(30000000), 0u);
    ticks.goOn(30000000);
    EXPECT_EQ(ticks.deadline(), 30000000 + 988658u);
    ticks.goOn(31000000);  // going on twice changes nothing
    EXPECT_EQ(ticks.deadline(), 30000000 + 988658u);
}

TEST(TickSchedule, NinetyOneTicksFallDueTogetherAfter4998Milliseconds) {
    TickSchedule schedule;
    const std::uint64_t start = 1'000'000'000;
    schedule.begin(start, 91);
    const std::uint64_t last = *schedule.deadline();
    EXPECT_GE(last - start, 4'998'000u);
    EXPECT_LT(last - start, 4'999'000u);
    // A timer that fires a microsecond early (a coarse clock) leaves the last tick for the next one.
    EXPECT_EQ(schedule.take(last - 1), 90u);
    EXPECT_TRUE(schedule.active());
    EXPECT_EQ(schedule.take(last), 1u);
    EXPECT_FALSE(schedule.active());
}

TEST(TickSchedule, ALateTimerDeliversOnlyTheTicksTheWaitNeedsAndTheClockGoingBackNone) {
    TickSchedule schedule;
    schedule.begin(500, 5);
    EXPECT_EQ(schedule.take(400), 0u);
    EXPECT_EQ(schedule.take(500 + 1'000'000), 5u);  // a second late: 18 ticks have begun, 5 are needed
    EXPECT_FALSE(schedule.active());
    EXPECT_EQ(schedule.take(500 + 2'000'000), 0u);
    schedule.begin(10'000'000, 1);  // a new wait counts from its own start
    EXPECT_EQ(schedule.take(10'000'000), 0u);
    EXPECT_TRUE(schedule.active());
    EXPECT_EQ(schedule.deadline(), 10'000'000u + 54'926u);
}

TEST(TickRequest, OnlyATimedWaitIsPostedAndTheLatestPostIsTaken) {
    TickRequest request;
    TickSchedule schedule;
    EXPECT_FALSE(request.waitBegins(std::nullopt, 100));  // a wait only a key ends
    EXPECT_FALSE(request.waitEnds());                     // no timed wait is open
    request.takeInto(schedule, 200);
    EXPECT_FALSE(schedule.active());

    EXPECT_TRUE(request.waitBegins(2, 1'000));
    // Taken late: the ticks still count from the wait's begin.
    request.takeInto(schedule, 60'000);
    EXPECT_EQ(schedule.deadline(), 1'000u + console::tick_clock::microsAtTick(2));
    request.takeInto(schedule, 70'000);  // nothing new: the schedule stays
    EXPECT_TRUE(schedule.active());

    // Begun and ended before the other side runs: only the end is taken.
    EXPECT_TRUE(request.waitBegins(5, 80'000));
    EXPECT_TRUE(request.waitEnds());
    EXPECT_FALSE(request.waitEnds());
    request.takeInto(schedule, 90'000);
    EXPECT_FALSE(schedule.active());

    // A clock read on the other side before the script side's (another thread's clock) starts at once.
    EXPECT_TRUE(request.waitBegins(1, 500'000));
    request.takeInto(schedule, 400'000);
    EXPECT_EQ(schedule.deadline(), 400'000u + console::tick_clock::microsAtTick(1));
}

}  // namespace
}  // namespace brumeda::host
