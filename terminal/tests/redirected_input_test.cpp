// Redirected standard input, a byte at a time, waking for signals while it waits.
#include "terminal/redirected_input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "terminal/pipe.hpp"

namespace brumeda::terminal {

namespace {

TEST(TerminalRedirectedInput, BytesInOrderThenTheEndForGood) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Pipe wake;
    std::string blob(1300, '\0');  // more than one block
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i % 256);
    // Nothing reads yet, so the whole blob has to fit in the pipe's buffer, or this write would
    // block for good.
    ASSERT_EQ(::write(fds[1], blob.data(), blob.size()), static_cast<ssize_t>(blob.size()));
    ::close(fds[1]);
    RedirectedInput input(fds[0], wake);
    int waits = 0;
    std::string got;
    std::uint8_t byte = 0;
    while (input.next(
        byte, [&] { ++waits; }, nullptr))
        got += static_cast<char>(byte);
    EXPECT_TRUE(got == blob);
    EXPECT_FALSE(input.next(
        byte, [&] { ++waits; }, nullptr));
    // 1300 bytes in three blocks, plus the end, make four waits, so the count holds for blocks of
    // 434 to 649 bytes and changes with the block size.
    EXPECT_EQ(waits, 4) << "once per block and once for the end, not again after it";
    ::close(fds[0]);
}

TEST(TerminalRedirectedInput, AWakeWhileWaitingIsActedOnAndTheWaitGoesOn) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Pipe wake;
    // Signalled before the first read, so the wait begins with a wake pending and no input to
    // return.
    wake.signal();
    RedirectedInput input(fds[0], wake);
    int wakes = 0;
    std::uint8_t byte = 0;
    // The input arrives only once the wake was acted on.
    ASSERT_TRUE(input.next(byte, nullptr, [&] {
        ++wakes;
        EXPECT_EQ(::write(fds[1], "q", 1), 1);
    }));
    EXPECT_EQ(byte, 'q');
    EXPECT_EQ(wakes, 1);
    // The wake was used up during the wait, so nothing is left to drain.
    EXPECT_FALSE(wake.drain([](unsigned char) {}));
    ::close(fds[1]);
    EXPECT_FALSE(input.next(byte, nullptr, nullptr));
    ::close(fds[0]);
}

}  // namespace
}  // namespace brumeda::terminal
