// A terminal that is slow or takes nothing, for the tests of writes to it: a pipe in its place, and
// helpers that fill a terminal up.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace brumeda::terminal::testing {

// Writes to `fd` until it takes no more, not even a byte.
inline void fillUp(int fd) {
    const std::string filler(4096, ' ');
    while (::write(fd, filler.data(), filler.size()) > 0) {
    }
    while (::write(fd, " ", 1) > 0) {
    }
}

// The same, until the terminal has moved all it will move on its own and still takes nothing.
inline void fillUpForGood(int fd) {
    for (pollfd room{fd, POLLOUT, 0}; room.revents = 0, ::poll(&room, 1, 100) > 0;) fillUp(fd);
}

inline bool setNonBlocking(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

// A pipe in place of the terminal, non-blocking at the writing end as the terminal is.
class PipeTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        read_ = fds[0];
        write_ = fds[1];
        ASSERT_TRUE(setNonBlocking(write_));
    }
    void TearDown() override {
        ::close(read_);
        ::close(write_);
    }
    int read_ = -1;
    int write_ = -1;
};

}  // namespace brumeda::terminal::testing
