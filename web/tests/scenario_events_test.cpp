// The navigation scenarios' keystrokes, turned into browser key events and back through BrowserKeyboard,
// are the same bytes: the page's replay presses exactly the keys the scripted runs do.
#include "web/tests/scenario_events.hpp"

#include <gtest/gtest.h>

#include "host/tests/key_log.hpp"
#include "magazine/tests/navigation_scenarios.hpp"

namespace brumeda::web {
namespace {

TEST(ScenarioEvents, EveryArrivalOfTheScenariosRoundTrips) {
    int replayable = 0;
    for (const magazine::testing::Scenario& scenario : magazine::testing::navigationScenarios()) {
        for (const magazine::testing::Step& step : scenario.steps) {
            const auto events = testing::browserEventsFor(step.arrival.bytes);
            ASSERT_TRUE(events) << scenario.name << ": a keystroke no browser key sends";
            BrowserKeyboard keyboard;
            host::testing::KeyLog log;
            for (const testing::KeyEvent& event : *events)
                keyboard.event({event.code, event.type, false, std::nullopt}, log);
            EXPECT_EQ(log.bytes, step.arrival.bytes) << scenario.name;
        }
        ++replayable;
    }
    EXPECT_GT(replayable, 0);
}

TEST(ScenarioEvents, BytesNoBrowserKeySendsAreRefused) {
    using Bytes = std::vector<std::uint8_t>;
    for (const Bytes& bytes : {Bytes{0xE0}, Bytes{0xE1, 0x1D, 0x45}, Bytes{0x5F}, Bytes{0xE0, 0x10}})
        EXPECT_FALSE(testing::browserEventsFor(bytes)) << int(bytes.back());
    EXPECT_EQ(testing::browserEventsFor(Bytes{0xE0, 0x37, 0xE0, 0xB7}),
              (std::vector<testing::KeyEvent>{{"PrintScreen", KeyEventType::Down},
                                              {"PrintScreen", KeyEventType::Up}}));
}

}  // namespace
}  // namespace brumeda::web
