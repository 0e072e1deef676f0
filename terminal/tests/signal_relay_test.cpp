// The table of signals and their handlers, and the pipe that carries the forwarded ones.
#include "terminal/signal_relay.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "terminal/pipe.hpp"

namespace brumeda::terminal {

namespace {

TEST(TerminalSignalRelay, EverySignalHasOneRoleAndTheForwardedOnesArriveAsBytes) {
    for (std::size_t i = 0; i < std::size(kRelayedSignals); ++i)
        for (std::size_t j = i + 1; j < std::size(kRelayedSignals); ++j)
            EXPECT_NE(kRelayedSignals[i].number, kRelayedSignals[j].number)
                << strsignal(kRelayedSignals[i].number);

    Pipe pipe;
    ASSERT_GE(pipe.readEnd(), 0);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    {
        SignalRelay relay(pipe, nullptr);
        sigset_t held;
        pthread_sigmask(SIG_SETMASK, nullptr, &held);
        EXPECT_EQ(sigismember(&held, SIGWINCH), 1) << "held back until a thread accepts them";
        // Taken by a thread that accepts them, as bytes in the order they came.
        std::thread taker([] {
            SignalRelay::acceptHere();
            ::raise(SIGWINCH);
            ::raise(SIGCONT);
        });
        taker.join();
        std::vector<int> got;
        pipe.drain([&](unsigned char byte) { got.push_back(byte); });
        EXPECT_EQ(got, (std::vector<int>{SIGWINCH, SIGCONT}));
        struct sigaction pipeAction {};
        sigaction(SIGPIPE, nullptr, &pipeAction);
        EXPECT_EQ(pipeAction.sa_handler, SIG_IGN);
    }
    // Gone with the relay: the default actions and the thread's mask as they were.
    struct sigaction action {};
    sigaction(SIGWINCH, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGWINCH), sigismember(&before, SIGWINCH));
}

// Started with a termination signal ignored (nohup, a background job without job control): it stays
// ignored while the relay runs and after.
TEST(TerminalSignalRelay, ATerminationSignalFoundIgnoredStaysIgnored) {
    Pipe pipe;
    ASSERT_GE(pipe.readEnd(), 0);
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(strsignal(number));
        ::signal(number, SIG_IGN);
        {
            SignalRelay relay(pipe, nullptr);
            struct sigaction action {};
            sigaction(number, nullptr, &action);
            EXPECT_EQ(action.sa_handler, SIG_IGN);
            struct sigaction other {};
            sigaction(SIGWINCH, nullptr, &other);
            EXPECT_NE(other.sa_handler, SIG_IGN) << "the others are relayed as ever";
        }
        struct sigaction after {};
        sigaction(number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_IGN);
        ::signal(number, SIG_DFL);
    }
}

TEST(TerminalPipe, WakesWithoutBlockingAndDrainsEverything) {
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    EXPECT_NE(fcntl(pipe.writeEnd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(pipe.readEnd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(pipe.drain([](unsigned char) {}));
    // A full pipe drops the byte instead of blocking the one who wakes.
    for (int i = 0; i < 100000; ++i) pipe.signal(7);
    std::size_t count = 0;
    EXPECT_TRUE(pipe.drain([&](unsigned char byte) { count += byte == 7; }));
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 100000u);
    EXPECT_FALSE(pipe.drain([](unsigned char) {}));
}

}  // namespace
}  // namespace brumeda::terminal
