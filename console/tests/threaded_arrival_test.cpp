// The two sides of the console in two threads: keyboard bytes and ticks arrive from a std::thread while the
// script side reads keys, waits and makes event checks. Each test asserts only what must hold whatever the
// interleaving; run under ThreadSanitizer, they also show the shared state is properly synchronised.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "console/tests/console_fixture.hpp"

namespace brumeda::console {
namespace {

using namespace keys;
using namespace scan;
using testing::ConsoleUnderTest;

constexpr TrapTarget kTarget = 7;

ScriptedPlatform::Options threaded() {
    ScriptedPlatform::Options options;
    options.threaded = true;
    return options;
}

// A console whose arrival side is a thread of its own, running `arrivals` once started.
struct TwoSides : ConsoleUnderTest {
    TwoSides() : ConsoleUnderTest(threaded()) {}
    ~TwoSides() { join(); }
    void start(std::function<void(Keyboard&)> arrivals) {
        arrival = std::thread([this, arrivals = std::move(arrivals)] { arrivals(keyboard()); });
    }
    void join() {
        if (arrival.joinable()) arrival.join();
    }
    // Sleeps until something arrives after `seen`.
    void idle(std::uint32_t seen) { console->idle(seen); }
    std::uint32_t arrivals() const { return console->arrivalCount(); }

    std::thread arrival;
};

void send(Keyboard& keyboard, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t byte : bytes) keyboard.onKeystroke(byte);
}

// Waits on the arrival side until the script side makes `done` true.
template <typename Done>
void until(Done done) {
    while (!done()) std::this_thread::yield();
}

TEST(ThreadedArrival, EveryTrappedPressIsDispatchedOnceWhileTheKeyStaysArmedAndBound) {
    constexpr int kPresses = 2000;
    TwoSides t;
    t.traps().armKey(1);
    t.traps().bindKey(1, kTarget);
    std::atomic<int> dispatched{0};
    // Each press waits for the previous one's dispatch, but may land anywhere in the script side's loop.
    t.start([&](Keyboard& keyboard) {
        for (int i = 0; i < kPresses; ++i) {
            for (int d = dispatched.load(); d < i; d = dispatched.load()) dispatched.wait(d);
            send(keyboard, tap(kF1));
        }
    });
    int wrongTargets = 0;
    while (dispatched.load() < kPresses) {
        const std::uint32_t seen = t.arrivals();
        if (const std::optional<TrapTarget> target = t.console->eventCheck()) {
            wrongTargets += *target != kTarget;
            t.traps().armKey(1);  // as a key loop re-arms the key after its jump
            dispatched.fetch_add(1);
            dispatched.notify_all();
            continue;
        }
        t.idle(seen);
    }
    t.join();
    EXPECT_EQ(wrongTargets, 0);
    EXPECT_EQ(t.console->eventCheck(), std::nullopt) << "a press dispatched twice";
    EXPECT_TRUE(t.keyboard().readKey().empty()) << "a trapped key reached the buffer";
}

TEST(ThreadedArrival, PressesFasterThanTheChecksAreNeverLostAndNeverMultiplied) {
    constexpr int kPresses = 3000;
    TwoSides t;
    t.traps().armKey(1);
    t.traps().bindKey(1, kTarget);
    std::atomic<bool> finished{false};
    t.start([&](Keyboard& keyboard) {
        for (int i = 0; i < kPresses; ++i) send(keyboard, tap(kF1));
        finished.store(true);
        keyboard.wake();
    });
    int dispatches = 0;
    for (;;) {
        const std::uint32_t seen = t.arrivals();
        const bool last = finished.load();
        if (t.console->eventCheck()) {
            ++dispatches;
            t.traps().armKey(1);
            continue;
        }
        if (last) break;  // every press came before this check found nothing
        t.idle(seen);
    }
    t.join();
    // Presses between two checks make one dispatch; none is left behind and none comes from nowhere.
    EXPECT_GE(dispatches, 1);
    EXPECT_LE(dispatches, kPresses);
    const KeyTrap& trap = t.traps().trap(1);
    EXPECT_FALSE(trap.struck.load());
    EXPECT_FALSE(trap.remembered);
    EXPECT_FALSE(t.traps().queued(1));
    EXPECT_TRUE(t.keyboard().readKey().empty());
}

TEST(ThreadedArrival, APressBeforeOrAfterTheBindIsDispatchedOnceToTheBoundTarget) {
    constexpr int kRounds = 300;
    int wrong = 0, early = 0, twice = 0;
    for (int round = 0; round < kRounds; ++round) {
        TwoSides t;
        t.traps().armKey(2);
        t.start([](Keyboard& keyboard) { send(keyboard, tap(kF2)); });
        // The press may come before this check, between it and the bind, or after the bind.
        early += t.console->eventCheck().has_value();
        t.traps().bindKey(2, kTarget);
        std::optional<TrapTarget> target;
        for (;;) {
            const std::uint32_t seen = t.arrivals();
            if ((target = t.console->eventCheck())) break;
            t.idle(seen);
        }
        wrong += *target != kTarget;
        t.join();
        twice += t.console->eventCheck().has_value();
    }
    EXPECT_EQ(early, 0) << "dispatched before the key had a target";
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(twice, 0);
}

TEST(ThreadedArrival, AWaitEndsOnAPressFromTheOtherThread) {
    constexpr int kRounds = 300;
    TwoSides t;
    t.start([&](Keyboard& keyboard) {
        for (int round = 0; round < kRounds; ++round) {
            until([&] { return keyboard.waiting(); });
            send(keyboard, tap(kA));
        }
    });
    int wrongKeys = 0;
    for (int round = 0; round < kRounds; ++round) {
        t.keyboard().waitForKey(0);
        wrongKeys += t.keyboard().readKey() != KeyString::character('a');
    }
    t.join();
    EXPECT_EQ(wrongKeys, 0);
    EXPECT_TRUE(t.keyboard().readKey().empty());
}

TEST(ThreadedArrival, ATimedWaitEndsOnItsLastTickFromTheOtherThread) {
    constexpr int kRounds = 100;
    TwoSides t;
    std::vector<int> ticksTaken;
    std::atomic<int> roundsTicked{0};
    t.start([&](Keyboard& keyboard) {
        for (int round = 0; round < kRounds; ++round) {
            until([&] { return keyboard.timedWait() && keyboard.waiting(); });
            int ticks = 0;
            while (keyboard.waiting()) {
                keyboard.onTick();
                ++ticks;
            }
            ticksTaken.push_back(ticks);
            roundsTicked.fetch_add(1);
            roundsTicked.notify_all();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        t.keyboard().waitForKey(1);
        // The next wait begins only once the ticker has seen this one end.
        for (int r = roundsTicked.load(); r <= round; r = roundsTicked.load()) roundsTicked.wait(r);
    }
    t.join();
    EXPECT_EQ(ticksTaken, std::vector<int>(kRounds, 18));
}

// Keys typed while the script side reads them come out in order, none lost and none doubled, as long as
// the typist never runs more than the buffer's capacity ahead.
TEST(ThreadedArrival, TypeAheadKeepsEveryKeyInOrderUpToItsCapacity) {
    constexpr int kKeys = 5000;
    constexpr Code kLetters[] = {kQ, kW, kE, kR, kT, kY, kU, kI, kO, kP, kA,
                                 kS, kD, kF, kG, kH, kJ, kK, kL, kZ, kX, kC};
    constexpr char kCharacters[] = "qwertyuiopasdfghjklzxc";
    TwoSides t;
    std::atomic<int> read{0};
    t.start([&](Keyboard& keyboard) {
        for (int i = 0; i < kKeys; ++i) {
            for (int r = read.load(); i - r >= static_cast<int>(TypeAheadBuffer::kCapacity); r = read.load())
                read.wait(r);
            const std::uint8_t code = kLetters[i % std::size(kLetters)];
            send(keyboard, i % 7 == 0 ? tapWith(kLeftShift, code) : tap(code));
        }
    });
    std::string expected, received;
    for (int i = 0; i < kKeys; ++i) {
        const char c = kCharacters[i % std::size(kLetters)];
        expected += i % 7 == 0 ? static_cast<char>(c - 'a' + 'A') : c;
    }
    while (received.size() < expected.size()) {
        const std::uint32_t seen = t.arrivals();
        const KeyString key = t.keyboard().readKey();
        if (key.empty()) {
            t.console->idleIfNothingArrived(seen);
            continue;
        }
        received += static_cast<char>(key.length == 1 ? key.bytes[0] : '?');
        read.fetch_add(1);
        read.notify_all();
    }
    t.join();
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(t.keyboard().readKey().empty());

    // Beyond its capacity the buffer keeps the first fifteen.
    t.start([&](Keyboard& keyboard) {
        for (int i = 0; i < 20; ++i) send(keyboard, tap(kLetters[i]));
    });
    t.join();
    std::string kept;
    for (KeyString key = t.keyboard().readKey(); !key.empty(); key = t.keyboard().readKey())
        kept += static_cast<char>(key.bytes[0]);
    EXPECT_EQ(kept, std::string(kCharacters, TypeAheadBuffer::kCapacity));
}

// Ctrl+Num Lock pauses at the next check, and a key resumes it; that key's release, coming right behind it
// while the script side is still taking the resume, must not pause again. The Pause key's six bytes come as
// one unit: a check between its two halves must not take the second E1 for a key pressed while paused.
//
// Every round hands over between the two threads four times, and on a busy machine each hand-over through an
// atomic wait costs the waiting thread a scheduler slice (it yields before it sleeps): a few milliseconds a
// round. 400 rounds take milliseconds on an idle machine and seconds on two busy cores; the stale requests
// such races leave are also pinned step by step in the key traps' tests.
TEST(ThreadedArrival, APauseHoldsTheEventCheckUntilAKeyFromTheOtherThread) {
    constexpr int kRounds = 400;
    const std::vector<std::uint8_t> pauseKey = {kPrefixE1, kPauseFirst,           kPauseSecond,
                                                kPrefixE1, released(kPauseFirst), released(kPauseSecond)};
    for (const bool pauseAsOneUnit : {false, true}) {
        SCOPED_TRACE(pauseAsOneUnit ? "the Pause key" : "Ctrl+Num Lock");
        TwoSides t;
        std::atomic<int> checksDone{0};
        std::atomic<bool> finished{false};
        t.start([&](Keyboard& keyboard) {
            for (int round = 0; round < kRounds; ++round) {
                if (pauseAsOneUnit)
                    keyboard.onKeyBytes(pauseKey);
                else
                    send(keyboard, tapWith(kCtrl, kNumLock));
                until([&] { return t.traps().paused(); });
                const int held = checksDone.load();  // the script side is inside a check, held by the pause
                send(keyboard, tap(kA));
                for (int done = checksDone.load(); done == held; done = checksDone.load())
                    checksDone.wait(done);
            }
            finished.store(true);
            keyboard.wake();
        });
        while (!finished.load()) {
            const std::uint32_t seen = t.arrivals();
            t.console->eventCheck();
            checksDone.fetch_add(1);
            checksDone.notify_all();
            if (finished.load()) break;
            t.idle(seen);
        }
        t.join();
        EXPECT_FALSE(t.traps().paused());
        EXPECT_EQ(t.console->eventCheck(), std::nullopt);
        EXPECT_TRUE(t.keyboard().readKey().empty()) << "a key that resumed was also buffered";
    }
}

}  // namespace
}  // namespace brumeda::console
