// The one way bytes are written to the terminal, the printer file and the standard streams: all of them, on
// a descriptor that may be non-blocking, waiting for room for as long as the caller allows.
#pragma once

#include <functional>
#include <string_view>

namespace brumeda::terminal {

// How long a write waits for a descriptor that takes no more for now.
struct WriteWait {
    // Gives up once the descriptor has taken nothing for this long; -1 for no such limit.
    int stalledMs = -1;
    // Gives up once this long has passed since the write began; -1 for no such limit.
    int totalMs = -1;
    // Gives up once this descriptor is readable (a termination pending); -1 for none.
    int cancelFd = -1;
    // Runs once, before the first wait for room: whoever waits must not be the only one reading.
    const std::function<void()>* beforeWaiting = nullptr;
};

// Writes all of `bytes`, waiting in poll() for room as `wait` allows, and takes what was written off the
// front of `bytes`: 0, ETIMEDOUT or ECANCELED when it gave up waiting, or the errno of the failed write.
// Async-signal-safe without `beforeWaiting`.
int writeWaiting(int fd, std::string_view& bytes, const WriteWait& wait = {});

// The same for bytes whose unwritten rest the caller does not need.
inline int writeWaiting(int fd, const std::string_view& bytes, const WriteWait& wait = {}) {
    std::string_view rest = bytes;
    return writeWaiting(fd, rest, wait);
}

}  // namespace brumeda::terminal
