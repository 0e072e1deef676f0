// A timed wait's ticks handed to the keyboard, and the wake-up's milliseconds, as every back end takes them.
#include "host/tick_delivery.hpp"

#include <gtest/gtest.h>

namespace brumeda::host {
namespace {

struct CountedTicks {
    int ticks = 0;
    void onTick() { ++ticks; }
};

TEST(TickDelivery, EachDueTickIsOneCallAndNoneBeyondTheWait) {
    // The ticks fall due at 54926, 109851 and 164777 microseconds (about 18.2 a second) from the wait's
    // start.
    struct Step {
        std::uint64_t nowMicros;
        std::uint32_t delivered;
        int total;
    };
    const Step steps[] = {
        {1000, 0, 0},     // the wait's own start is no tick taken
        {54925, 0, 0},    // a microsecond early
        {54926, 1, 1},    // the first, exactly on time
        {54926, 0, 1},    // the same moment again: nothing twice
        {200000, 2, 3},   // late: the two that fell due meanwhile, together
        {9000000, 0, 3},  // the wait needed three: none beyond them
    };
    TickSchedule schedule;
    schedule.begin(0, 3);
    CountedTicks keyboard;
    for (const Step& step : steps) {
        EXPECT_EQ(deliverDueTicks(schedule, step.nowMicros, keyboard), step.delivered) << step.nowMicros;
        EXPECT_EQ(keyboard.ticks, step.total) << step.nowMicros;
    }
    EXPECT_FALSE(schedule.active());
}

TEST(TickDelivery, TheWakeUpIsRoundedUpToTheMillisecond) {
    struct Case {
        std::uint64_t now;
        std::optional<std::uint64_t> deadline;
        std::optional<int> millis;
    };
    const Case cases[] = {
        {0, std::nullopt, std::nullopt},  // no timed wait: no wake-up
        {1000, 1000, 0},                  // due now
        {2000, 1000, 0},                  // past
        {0, 1, 1},                        // a microsecond away is a whole millisecond
        {0, 164777, 165},
        {0, 165000, 165},
        {0, 165001, 166},
    };
    for (const Case& c : cases) EXPECT_EQ(millisUntilDeadline(c.now, c.deadline), c.millis) << c.now;

    TickSchedule schedule;
    schedule.begin(1000, 3);
    EXPECT_EQ(millisUntilDeadline(1000, schedule.deadline()), 165)
        << "the last of three ticks 164.777 ms after its start";
}

}  // namespace
}  // namespace brumeda::host
