/*
 * Alternates write() with poll(): each pass writes what the descriptor takes, and only a refusal
 * for lack of room leads to a wait, so the limits and the cancel descriptor are looked at only
 * then.
 */
#include "terminal/terminal_write.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "terminal/monotonic_clock.hpp"

namespace brumeda::terminal {

namespace {

std::int64_t monotonicMillis() { return static_cast<std::int64_t>(monotonicMicros() / 1000); }

}  // namespace

int writeWaiting(int fd, std::string_view& bytes, const WriteWait& wait) {
    const std::int64_t began = wait.totalMs >= 0 ? monotonicMillis() : 0;
    bool waited = false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so EIO stands in for it.
        if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return written < 0 ? errno : EIO;
        // No room: wait for some, for no longer than both limits allow.
        if (!waited && wait.beforeWaiting) (*wait.beforeWaiting)();
        waited = true;
        int timeout = wait.stalledMs;
        if (wait.totalMs >= 0) {
            const std::int64_t left = began + wait.totalMs - monotonicMillis();
            if (left <= 0) return ETIMEDOUT;
            // With stalledMs 200, totalMs 500 and 450 ms gone, poll() gets 50.
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
        }
        // poll() skips a negative descriptor, so a cancelFd of -1 never reports anything.
        pollfd ready[2] = {{fd, POLLOUT, 0}, {wait.cancelFd, POLLIN, 0}};
        const int result = ::poll(ready, 2, timeout);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return errno;
        if (result == 0) return ETIMEDOUT;
        // Cancelling wins even when there is room too; an error on `fd` is left for the next
        // write() to report.
        if (ready[1].revents & POLLIN) return ECANCELED;
    }
    return 0;
}

}  // namespace brumeda::terminal
