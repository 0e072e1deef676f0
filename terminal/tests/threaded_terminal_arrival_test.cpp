// The terminal platform's two sides with keys typed on a pseudo-terminal: while the script side is idle it
// reads and delivers keys itself; keys typed while it works wait for its next idle, or are the arrival
// thread's once it has taken the terminal (here for a signal that came meanwhile). Whatever the
// interleaving, every key arrives once and in order. Run under ThreadSanitizer, the hand-overs are also
// shown to be synchronised.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "console/console.hpp"
#include "terminal/terminal_platform.hpp"
#include "terminal/tests/pty_harness.hpp"

namespace brumeda::terminal {
namespace {

using console::Console;
using console::KeyString;

class ThreadedTerminalArrival : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = testing::openPseudoTerminal();
        ASSERT_GE(master_, 0);
        // Keys are read from the keyboard only when standard input is the terminal too.
        savedInput_ = ::dup(STDIN_FILENO);
        const int slave = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        ASSERT_EQ(::dup2(slave, STDIN_FILENO), STDIN_FILENO);
        ::close(slave);
        TerminalPlatform::Options options;
        options.terminalPath = ptsname(master_);
        options.replyTimeoutMs = 20;  // nobody answers the start-up queries
        platform_ = TerminalPlatform::open(options);
        console_ = console::startConsole(*platform_);
    }
    void TearDown() override {
        // No arrival may reach the keyboard once the console is gone.
        if (platform_) platform_->stopArrival();
        console_.reset();
        platform_.reset();
        ::dup2(savedInput_, STDIN_FILENO);
        ::close(savedInput_);
        ::close(master_);
    }
    // A key read the way a key loop reads it: idle while nothing came.
    KeyString nextKey() {
        for (;;) {
            const std::uint32_t seen = console_->arrivalCount();
            const KeyString key = console_->keyboard().readKey();
            if (!key.empty()) return key;
            console_->idleIfNothingArrived(seen);
        }
    }
    // Types many keys while the script side reads them, idling or working in turn at random; with
    // `signalWhileWorking`, a resize signal now and then while it works makes the arrival thread take the
    // terminal until the script side's next idle. Every key must arrive once and in order.
    void typeWhileReading(bool signalWhileWorking) {
        constexpr int kKeys = 1500;
        // Never more keys ahead than the type-ahead buffer holds.
        constexpr int kAhead = 6;
        std::atomic<int> taken{0};
        std::string typed;
        for (int i = 0; i < kKeys; ++i) typed += static_cast<char>('a' + i % 26);
        std::thread typist([&] {
            std::minstd_rand random(7);
            for (int i = 0; i < kKeys; ++i) {
                for (int done = taken.load(); i - done >= kAhead; done = taken.load()) taken.wait(done);
                type(typed[static_cast<std::size_t>(i)]);
                if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            }
        });
        std::minstd_rand random(11);
        std::string got;
        while (got.size() < typed.size()) {
            const std::uint32_t seen = console_->arrivalCount();
            const KeyString key = console_->keyboard().readKey();
            if (!key.empty()) {
                got += static_cast<char>(key.bytes[0]);
                taken.store(static_cast<int>(got.size()));
                taken.notify_all();
                continue;
            }
            if (random() % 3 == 0) {
                if (signalWhileWorking && random() % 2 == 0) ::kill(::getpid(), SIGWINCH);
                // Busy for a while: keys typed now wait for the next idle, or for the arrival thread.
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 200);
                while (std::chrono::steady_clock::now() < until) {
                }
            } else {
                console_->idleIfNothingArrived(seen);
            }
        }
        typist.join();
        EXPECT_EQ(got, typed);
        EXPECT_TRUE(console_->keyboard().readKey().empty());
    }
    void type(char letter) { ASSERT_EQ(::write(master_, &letter, 1), 1); }

    int master_ = -1;
    int savedInput_ = -1;
    std::unique_ptr<TerminalPlatform> platform_;
    std::unique_ptr<Console> console_;
};

TEST_F(ThreadedTerminalArrival, KeysTypedWhileTheScriptSideIdlesOrWorksArriveOnceAndInOrder) {
    typeWhileReading(/*signalWhileWorking=*/false);
}

TEST_F(ThreadedTerminalArrival, KeysArriveOnceAndInOrderWhileSignalsHandTheTerminalOver) {
    typeWhileReading(/*signalWhileWorking=*/true);
}

TEST_F(ThreadedTerminalArrival, AKeyEndsATimedWaitAndIsReadAfterIt) {
    for (int round = 0; round < 50; ++round) {
        std::thread typist([&] {
            // Only a key typed once the wait has begun ends it.
            while (!console_->keyboard().waiting()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(round * 20));
            type('x');
        });
        console_->keyboard().waitForKey(5);
        typist.join();
        EXPECT_EQ(nextKey(), KeyString::character('x')) << round;
    }
    EXPECT_TRUE(console_->keyboard().readKey().empty());
}

}  // namespace
}  // namespace brumeda::terminal
