// Keys and ticks while the screen is unseen, and when it is seen again, on a synthesiser standing in for a
// back end's key translation.
#include "host/sight_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/scan_code_synthesiser.hpp"
#include "host/tests/key_log.hpp"

namespace brumeda::host {
namespace {

using testing::KeyLog;

// In the log these read 1E, 2A and E0 48, with breaks 9E, AA and E0 C8.
constexpr Key kA = plain(scan::kA), kShift = plain(scan::kLeftShift), kUp = grey(scan::kUp);

// One step of the reader's and the display's: a key down or up, or the display's fact changing.
struct Step {
    enum class Kind { Down, Up, Unseen, Seen } kind;
    Key key{};
};
Step keyDown(Key key) { return {Step::Kind::Down, key}; }
Step keyUp(Key key) { return {Step::Kind::Up, key}; }
Step unseen() { return {Step::Kind::Unseen}; }
Step seen() { return {Step::Kind::Seen}; }

// The synthesiser hears each key whether or not the screen is seen; only the sink it writes to
// changes. What it holds can therefore differ from what the keyboard was told.
std::string throughGate(const std::vector<Step>& steps) {
    SightGate gate;
    ScanCodeSynthesiser keys;
    KeyLog keyboard;
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Kind::Down:
                // The sink is asked for again at each key, because an earlier step may have
                // changed where keys go.
                keys.down(step.key, gate.keysGoTo(keyboard));
                break;
            case Step::Kind::Up:
                keys.up(step.key, gate.keysGoTo(keyboard));
                break;
            case Step::Kind::Unseen:
            case Step::Kind::Seen:
                // The gate picks the sink for these releases: the keyboard as the screen goes, but
                // not as it comes back, since the keyboard never got those makes.
                gate.follow(step.kind == Step::Kind::Unseen, keyboard,
                            [&](KeySink& releases) { keys.releaseAll(releases); });
                break;
        }
    }
    return keyboard.seen();
}

TEST(SightGate, KeysWhileTheScreenIsUnseenAndWhenItIsSeenAgain) {
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::string keyboard;
    };
    // In the third row the breaks E0 C8 AA come from the screen going, and the later ups add
    // nothing. In the fifth, coming back makes the synthesiser forget Shift, so its next down
    // sends 2A afresh.
    const Row rows[] = {
        {"seen: keys pass", {keyDown(kA), keyUp(kA)}, "1E 9E "},
        {"a key typed unseen reaches nothing", {unseen(), keyDown(kA), keyUp(kA), seen()}, "(nothing)"},
        {"keys held as the screen goes are let go into the keyboard, others first",
         {keyDown(kShift), keyDown(kUp), unseen(), keyUp(kUp), keyUp(kShift)},
         "2A E0 48 E0 C8 AA "},
        {"a key pressed unseen and let go seen: no break without its make",
         {unseen(), keyDown(kShift), seen(), keyUp(kShift)},
         "(nothing)"},
        {"a modifier held through: pressed again by the next key's own make after coming back",
         {unseen(), keyDown(kShift), seen(), keyDown(kShift), keyDown(kA), keyUp(kA), keyUp(kShift)},
         "2A 1E 9E AA "},
        {"the same fact twice changes nothing", {unseen(), unseen(), seen(), seen(), keyDown(kA)}, "1E "},
    };
    for (const Row& row : rows) EXPECT_EQ(throughGate(row.steps), row.keyboard) << row.name;
}

// A new gate counts as seen, so the first false is no change. Each real change runs the callback
// once, going and coming back, hence two.
TEST(SightGate, ReportsAChangeOnlyOnce) {
    SightGate gate;
    KeyLog keyboard;
    int releases = 0;
    const auto release = [&](KeySink&) { ++releases; };
    EXPECT_FALSE(gate.follow(false, keyboard, release));
    EXPECT_TRUE(gate.follow(true, keyboard, release));
    EXPECT_TRUE(gate.unseen());
    EXPECT_FALSE(gate.follow(true, keyboard, release));
    EXPECT_TRUE(gate.follow(false, keyboard, release));
    EXPECT_EQ(releases, 2);
}

TEST(SightGate, NoTickFallsDueWhileUnseenAndTheWaitLastsAsLongAsItIsSeen) {
    TickSchedule ticks;
    ticks.begin(0, 2);  // two ticks: the last at about 109.9 ms
    // Read before the hold, because the deadline is empty while unseen. Times are in microseconds.
    const std::uint64_t last = *ticks.deadline();
    SightGate::followTicks(true, 50000, ticks);
    EXPECT_EQ(ticks.deadline(), std::nullopt);
    EXPECT_EQ(ticks.take(last + 1000000), 0u) << "a second past the deadline, unseen";
    SightGate::followTicks(true, 80000, ticks);  // looked at again, still unseen: held since 50 ms
    // Unseen from 50000 to 1050000, so the deadline moves by exactly 1000000; counting from the
    // second look at 80000 would give 970000.
    SightGate::followTicks(false, 1050000, ticks);
    EXPECT_EQ(ticks.deadline(), last + 1000000);
    // One microsecond short of the moved deadline only the first tick is due, and taking it leaves
    // just the last for the next call.
    EXPECT_EQ(ticks.take(last + 999999), 1u);
    EXPECT_EQ(ticks.take(last + 1000000), 1u);
}

}  // namespace
}  // namespace brumeda::host
